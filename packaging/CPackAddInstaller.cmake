# Run by CPack after the files are staged (CPACK_PRE_BUILD_SCRIPTS): the tarball, and only the
# tarball, carries install.sh at its top, and SHA256SUMS, by which install.sh knows a damaged or
# partly unpacked copy.
if(CPACK_GENERATOR STREQUAL "TGZ")
    set(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
    file(COPY "${CPACK_MORRASK_INSTALL_SCRIPT}" DESTINATION "${top}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(GLOB_RECURSE files LIST_DIRECTORIES FALSE RELATIVE "${top}" "${top}/*")
    list(REMOVE_ITEM files SHA256SUMS)
    list(SORT files)
    set(sums "")
    foreach(file IN LISTS files)
        file(SHA256 "${top}/${file}" sum)
        string(APPEND sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE "${top}/SHA256SUMS" "${sums}")
endif()
