# desktop_embed(TARGET FUNCTION qualified::name [SCRIPT_HASHES qualified::name] [DIR dir]
#               [FILES key=path ...]): a static library defining `desktop::AssetTable
# qualified::name()` over the Brotli-compressed files of DIR (keys are "/" + the path below DIR)
# and the extra FILES, and with SCRIPT_HASHES `desktop::ScriptHashes qualified::name()`, the
# script hash list of the pages "/index.html" and "/progress.html". A file added to or removed
# from DIR re-runs the configuration.
function(desktop_embed target)
    cmake_parse_arguments(E "" "FUNCTION;SCRIPT_HASHES;DIR" "FILES" ${ARGN})
    set(entries)
    set(depends)
    if(E_DIR AND IS_DIRECTORY "${E_DIR}")
        file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${E_DIR}/*")
        foreach(f IN LISTS files)
            file(RELATIVE_PATH rel "${E_DIR}" "${f}")
            list(APPEND entries "/${rel}=${f}")
            list(APPEND depends "${f}")
        endforeach()
    endif()
    foreach(entry IN LISTS E_FILES)
        string(FIND "${entry}" "=" eq)
        math(EXPR after "${eq} + 1")
        string(SUBSTRING "${entry}" ${after} -1 path)
        list(APPEND depends "${path}")
        list(APPEND entries "${entry}")
    endforeach()
    if(E_SCRIPT_HASHES)
        list(PREPEND entries --script-hashes "${E_SCRIPT_HASHES}")
    endif()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
    add_custom_command(OUTPUT "${out}"
        COMMAND desktop_embed_tool "${out}" "${E_FUNCTION}" ${entries}
        DEPENDS desktop_embed_tool ${depends}
        COMMENT "Embedding ${target}"
        VERBATIM)
    add_library(${target} STATIC "${out}")
    target_link_libraries(${target} PUBLIC desktop_assets)
endfunction()
