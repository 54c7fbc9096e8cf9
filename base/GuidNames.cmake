# The GUID name list of our base layer: platform-free, so it joins the native build as well as
# the Windows one. Included from page/ (its first user) and wherever else it is needed.
if(NOT TARGET qrx_guid_names)
    set(QRX_UUIDS_HEADER /usr/share/mingw-w64/include/uuids.h CACHE FILEPATH
        "The platform header whose identifier declarations make the GUID name list")
    if(NOT EXISTS ${QRX_UUIDS_HEADER})
        message(FATAL_ERROR "GUID name list: ${QRX_UUIDS_HEADER} is missing (scripts/install-deps.sh installs it)")
    endif()
    add_library(qrx_guid_names STATIC ${CMAKE_CURRENT_LIST_DIR}/GuidNameList.cpp)
    if(WIN32)
        target_sources(qrx_guid_names PRIVATE ${CMAKE_CURRENT_LIST_DIR}/GuidNameListWin.cpp)
    endif()
    target_compile_definitions(qrx_guid_names PRIVATE "QRX_UUIDS_HEADER=\"${QRX_UUIDS_HEADER}\"")
    target_include_directories(qrx_guid_names PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    qrx_sanitize(qrx_guid_names)
endif()
