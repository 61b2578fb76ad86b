#!/usr/bin/env bash
# Game data is read only through src/platform/resources/AssetFiles: on a phone it sits inside the
# APK, where opening it as a file fails. This fails on any other way of reading or probing files
# in the code that runs on the device (the engine, the game and the host code), naming each line.
# Writable data (saves, recordings, screenshots) goes through the device folder's own calls; a line
# about such data that still needs one of these calls says so with "// not game data".
set -euo pipefail
cd "$(dirname "$0")/../.."

PATTERN='\bifstream\b|\bfopen\s*\(|\bSDL_RWFromFile\s*\(|\bMix_Load(WAV|MUS)\s*\(|\bstbi_load\s*\(|\bIMG_Load\s*\(|(filesystem|fs)::(exists|is_regular_file|file_size|directory_iterator|recursive_directory_iterator)\b'
ALLOWED='^(src/platform/resources/AssetFiles\.cpp|src/platform/device/Files\.cpp):'

hits=$(grep -rnE --include='*.cpp' --include='*.h' "$PATTERN" src app/host app/main.cpp |
       grep -vE "$ALLOWED" | grep -v '// not game data' || true)
if [ -n "$hits" ]; then
  echo "game data read around the asset layer (use td::AssetFiles, or Files for the data folder):"
  echo "$hits"
  exit 1
fi
echo "asset reads: every read of game data goes through AssetFiles"
