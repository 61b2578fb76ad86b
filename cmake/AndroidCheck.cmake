# The code behind __ANDROID__ compiled on this machine, compile only, against real headers: jni.h
# of the installed JDK and SDL's own Android declarations (SDL_system.h). It links nothing and runs
# nothing; it catches the Android branches not compiling before an NDK build would.
# `make check-android` builds it.
file(GLOB td_jdk_includes /usr/lib/jvm/*/include)
find_path(TD_JNI_INCLUDE jni.h HINTS ${td_jdk_includes})
if(NOT TD_JNI_INCLUDE)
  return()
endif()
# main.cpp becomes SDL_main there (SDL_main.h renames it), the symbol SDL's activity calls.
set(TD_ANDROID_SOURCES
  src/platform/device/Device.cpp
  src/platform/resources/AssetFiles.cpp
  src/platform/render/gl/GlProgram.cpp
  app/main.cpp)
list(TRANSFORM TD_ANDROID_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
add_library(td_android_check OBJECT EXCLUDE_FROM_ALL ${TD_ANDROID_SOURCES})
target_compile_definitions(td_android_check PRIVATE __ANDROID__=1 __ANDROID_API__=24)
target_include_directories(td_android_check PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/app ${TD_JNI_INCLUDE}
  ${TD_JNI_INCLUDE}/linux)
target_compile_options(td_android_check PRIVATE ${TD_WARNINGS} -Wno-builtin-macro-redefined)
target_link_libraries(td_android_check PRIVATE PkgConfig::SDL2 nlohmann_json::nlohmann_json)
