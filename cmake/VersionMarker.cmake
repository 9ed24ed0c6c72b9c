# vs_embed_version(TARGET "1, 0, 0, 7"): gives a program its product version marker.
function(vs_embed_version target version_text)
    set(VERSION_TEXT "${version_text}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_marker.cpp)
    configure_file(${CMAKE_SOURCE_DIR}/launcher/app/VersionMarker.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
