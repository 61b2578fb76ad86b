# Android: android/app/build.gradle points the NDK's CMake at this project. SDL2, SDL2_mixer,
# Bullet and pugixml are built here from their Debian source packages (android/fetch-sources.sh
# puts them in android/app/jni/deps), and targets under the names pkg-config and find_package
# give on a desktop stand for them, so the rest of the build does not change.
set(TD_DEPS ${CMAKE_SOURCE_DIR}/android/app/jni/deps)
if(NOT EXISTS ${TD_DEPS}/SDL2/CMakeLists.txt)
  message(FATAL_ERROR "${TD_DEPS} holds no sources: run android/fetch-sources.sh first")
endif()

find_package(Threads REQUIRED)

set(SDL_SHARED ON CACHE BOOL "" FORCE)
set(SDL_STATIC OFF CACHE BOOL "" FORCE)
set(SDL_TEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TD_DEPS}/SDL2 deps/SDL2)

# Static from here on: SDL2_mixer, Bullet and pugixml go into libmain.so; only SDL2 is a library
# of its own (its Java side loads it by name).
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)

# WAV and Ogg Vorbis are all the game plays; stb_vorbis inside SDL2_mixer decodes the latter.
foreach(off SDL2MIXER_INSTALL SDL2MIXER_SAMPLES SDL2MIXER_FLAC SDL2MIXER_MOD SDL2MIXER_MP3 SDL2MIXER_MIDI
            SDL2MIXER_OPUS SDL2MIXER_CMD SDL2MIXER_DEPS_SHARED)
  set(${off} OFF CACHE BOOL "" FORCE)
endforeach()
set(SDL2MIXER_VORBIS STB CACHE STRING "" FORCE)
set(SDL2MIXER_WAVE ON CACHE BOOL "" FORCE)
add_subdirectory(${TD_DEPS}/SDL2_mixer deps/SDL2_mixer)

foreach(off BUILD_BULLET2_DEMOS BUILD_CPU_DEMOS BUILD_OPENGL3_DEMOS BUILD_EXTRAS BUILD_UNIT_TESTS
            BUILD_PYBULLET BUILD_BULLET3 INSTALL_LIBS USE_DOUBLE_PRECISION)
  set(${off} OFF CACHE BOOL "" FORCE)
endforeach()
add_subdirectory(${TD_DEPS}/bullet3 deps/bullet)
add_subdirectory(${TD_DEPS}/pugixml deps/pugixml)

# Header-only libraries, laid out as Debian installs them (<glm/...>, <nlohmann/json.hpp>,
# <stb/stb_image.h>, <tiny_gltf.h>).
include_directories(${TD_DEPS}/include)

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2)
add_library(PkgConfig::SDL2_MIXER INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2_MIXER INTERFACE SDL2_mixer)
set(TD_MIXER_LIB PkgConfig::SDL2_MIXER)
# GL ES 3 straight from the system libraries: the NDK has no libepoxy, and the render code takes
# <GLES3/gl3.h> on Android (render/gl/Gl.h).
add_library(PkgConfig::EPOXY INTERFACE IMPORTED)
target_link_libraries(PkgConfig::EPOXY INTERFACE GLESv3 EGL)
add_library(PkgConfig::BULLET INTERFACE IMPORTED)
target_include_directories(PkgConfig::BULLET INTERFACE ${TD_DEPS}/bullet3/src)
target_link_libraries(PkgConfig::BULLET INTERFACE BulletDynamics BulletCollision LinearMath)
add_library(PkgConfig::PUGIXML INTERFACE IMPORTED)
target_link_libraries(PkgConfig::PUGIXML INTERFACE pugixml::static)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
