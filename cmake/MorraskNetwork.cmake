# The network and its step. The step (engine/GruKernel.cpp) and the rate converters' inner product
# (engine/FirKernel.cpp) are compiled once for each instruction-set level; each level's build is
# partially linked on its own and every symbol in it but its entry points made local, so the final link can never pick a wider level's copy of some shared function for the
# baseline path (tests/check_baseline_isa.py checks the shipped binaries). The rest of the library
# is built for MORRASK_ARCH like all our code and picks a level at run time (SimdDispatch).
set(MORRASK_SIMD_LEVELS v2 v3 v4)

set(MORRASK_KERNEL_OBJECTS "")
foreach(level ${MORRASK_SIMD_LEVELS})
    set(entry morrask_gru_step_${level})
    set(firEntry morrask_fir_dot_${level})
    add_library(MorraskGruKernel_${level} OBJECT ${CMAKE_SOURCE_DIR}/engine/GruKernel.cpp
                                                 ${CMAKE_SOURCE_DIR}/engine/FirKernel.cpp)
    target_include_directories(MorraskGruKernel_${level} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(MorraskGruKernel_${level} PRIVATE MORRASK_GRU_KERNEL_ENTRY=${entry}
                                                                 MORRASK_FIR_KERNEL_ENTRY=${firEntry})
    # -ffp-contract=fast lets the wider levels fuse each multiply-add (ISO mode turns it off).
    target_compile_options(MorraskGruKernel_${level} PRIVATE -march=x86-64-${level} -O3 -ffp-contract=fast)
    if(WIN32)
        # GCC cannot realign the stack for wide vectors on Win64 (its bug 54412): a 32- or 64-byte
        # spill slot may be only 16-byte aligned. The assembler turns aligned vector moves into
        # unaligned ones, which cannot fault and cost nothing on aligned data.
        target_compile_options(MorraskGruKernel_${level} PRIVATE -Wa,-muse-unaligned-vector-move)
    endif()
    set_target_properties(MorraskGruKernel_${level} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    morrask_warnings(MorraskGruKernel_${level})

    set(object ${CMAKE_BINARY_DIR}/kernels/gru_step_${level}.o)
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/kernels
        COMMAND ${CMAKE_LINKER} -r -o ${object}.partial $<TARGET_OBJECTS:MorraskGruKernel_${level}>
        COMMAND ${CMAKE_OBJCOPY} --keep-global-symbol=${entry} --keep-global-symbol=${firEntry}
                ${object}.partial ${object}
        DEPENDS MorraskGruKernel_${level} $<TARGET_OBJECTS:MorraskGruKernel_${level}>
        COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND MORRASK_KERNEL_OBJECTS ${object})
endforeach()
set_source_files_properties(${MORRASK_KERNEL_OBJECTS} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

add_library(MorraskNetwork STATIC
    ${CMAKE_SOURCE_DIR}/engine/GruModel.cpp
    ${CMAKE_SOURCE_DIR}/engine/SimdDispatch.cpp
    ${MORRASK_KERNEL_OBJECTS})
target_include_directories(MorraskNetwork PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(MorraskNetwork PUBLIC Eigen3::Eigen)
set_target_properties(MorraskNetwork PROPERTIES POSITION_INDEPENDENT_CODE ON)
morrask_warnings(MorraskNetwork)
morrask_arch(MorraskNetwork)
