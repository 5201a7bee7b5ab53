# The network and its step. The step (engine/GruKernel.cpp) and the rate converters' inner product
# (engine/FirKernel.cpp) are compiled once for each instruction-set level; each level's build is
# partially linked on its own and every symbol in it but its entry points made local, so the final link can never pick a wider level's copy of some shared function for the
# baseline path (tests/check_baseline_isa.py checks the shipped binaries). The rest of the library
# is built for MORRASK_ARCH like all our code and picks a level at run time (SimdDispatch).
# On 64-bit ARM: the same source in plain vector code, and the NEON step, both for ARMv8.0-A.
if(MORRASK_TARGET_ARM64)
    set(MORRASK_SIMD_LEVELS portable neon)
else()
    set(MORRASK_SIMD_LEVELS v2 v3 v4)
endif()

# The -march of one level's kernels.
function(morrask_level_march outVar level)
    if(MORRASK_TARGET_ARM64)
        set(${outVar} armv8-a PARENT_SCOPE)
    else()
        set(${outVar} x86-64-${level} PARENT_SCOPE)
    endif()
endfunction()

# Builds `sources` for one level into one partially linked object that keeps only the ENTRIES
# global; the object's path is returned in `outVar`. Also used for the bench's Eigen baseline.
function(morrask_level_object outVar name level)
    cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "SOURCES;ENTRIES;DEFINITIONS;LIBRARIES")
    set(target ${name}_${level})
    add_library(${target} OBJECT ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    # -ffp-contract=fast lets the wider levels fuse each multiply-add (ISO mode turns it off).
    morrask_level_march(march ${level})
    target_compile_options(${target} PRIVATE -march=${march} -O3 -ffp-contract=fast)
    if(WIN32)
        # GCC cannot realign the stack for wide vectors on Win64 (its bug 54412): a 32- or 64-byte
        # spill slot may be only 16-byte aligned. The assembler turns aligned vector moves into
        # unaligned ones, which cannot fault and cost nothing on aligned data.
        target_compile_options(${target} PRIVATE -Wa,-muse-unaligned-vector-move)
    endif()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    morrask_warnings(${target})

    set(keep "")
    foreach(entry ${ARG_ENTRIES})
        list(APPEND keep --keep-global-symbol=${entry})
    endforeach()
    set(object ${CMAKE_BINARY_DIR}/kernels/${target}.o)
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/kernels
        COMMAND ${CMAKE_LINKER} -r -o ${object}.partial $<TARGET_OBJECTS:${target}>
        COMMAND ${CMAKE_OBJCOPY} ${keep} ${object}.partial ${object}
        DEPENDS ${target} $<TARGET_OBJECTS:${target}>
        COMMAND_EXPAND_LISTS VERBATIM)
    set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    set(${outVar} ${object} PARENT_SCOPE)
endfunction()

set(MORRASK_KERNEL_OBJECTS "")
foreach(level ${MORRASK_SIMD_LEVELS})
    set(entry morrask_gru_step_${level})
    set(firEntry morrask_fir_dot_${level})
    if(level STREQUAL "neon")
        # The NEON step shares the portable level's inner product.
        morrask_level_object(object MorraskGruKernel ${level}
            SOURCES ${CMAKE_SOURCE_DIR}/engine/GruKernelNeon.cpp
            ENTRIES ${entry}
            DEFINITIONS MORRASK_GRU_KERNEL_ENTRY=${entry})
    else()
        morrask_level_object(object MorraskGruKernel ${level}
            SOURCES ${CMAKE_SOURCE_DIR}/engine/GruKernel.cpp ${CMAKE_SOURCE_DIR}/engine/FirKernel.cpp
            ENTRIES ${entry} ${firEntry}
            DEFINITIONS MORRASK_GRU_KERNEL_ENTRY=${entry} MORRASK_FIR_KERNEL_ENTRY=${firEntry})
    endif()
    list(APPEND MORRASK_KERNEL_OBJECTS ${object})
endforeach()

add_library(MorraskNetwork STATIC
    ${CMAKE_SOURCE_DIR}/engine/GruModel.cpp
    ${CMAKE_SOURCE_DIR}/engine/SimdDispatch.cpp
    ${MORRASK_KERNEL_OBJECTS})
target_include_directories(MorraskNetwork PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(MorraskNetwork PUBLIC Eigen3::Eigen)
set_target_properties(MorraskNetwork PROPERTIES POSITION_INDEPENDENT_CODE ON)
morrask_warnings(MorraskNetwork)
morrask_arch(MorraskNetwork)
