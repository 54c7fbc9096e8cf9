# The platform-free part of qrxsnap-grab: included by tools/ for the Windows build and by
# tests/native for the native tests.
if(NOT TARGET qrx_grab_portable)
    add_library(qrx_grab_portable STATIC
        ${CMAKE_CURRENT_LIST_DIR}/grab/GrabOptions.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/FramePacking.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/TestPattern.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/RawFrameFile.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/MjpgFrames.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/BmpFile.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/OutputName.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/SnapshotRecord.cpp
        ${CMAKE_CURRENT_LIST_DIR}/grab/VideoMode.cpp
    )
    target_include_directories(qrx_grab_portable PUBLIC ${CMAKE_CURRENT_LIST_DIR}/grab)
    target_link_libraries(qrx_grab_portable PUBLIC qrx_video)
    qrx_sanitize(qrx_grab_portable)
endif()
