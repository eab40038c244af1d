#!/bin/bash
# Fails on an include whose path climbs out of its folder ("../sim/x.h",
# "../../x.h", <../x.h>): a file names what it includes by its path from the
# source root ("sim/simulated_unit.h"), which the build's include paths offer
# only across the lines the layering allows. A path with ".." would reach
# past them.
#
# Usage: relative_includes.sh SOURCE_ROOT
# Searches the C++ files (.cpp .cc .cxx .h .hh .hpp .hxx .inl .ipp) of every
# top-level folder of SOURCE_ROOT that the build takes in (that has a
# CMakeLists.txt), so a folder added to the build is covered the day it is.
# Prints each offending line as FILE:LINE: and exits 1 if there is one.
set -euo pipefail

if [[ $# -ne 1 || ! -f $1/CMakeLists.txt ]]; then
    echo "usage: $0 SOURCE_ROOT (the folder with the top CMakeLists.txt)" >&2
    exit 2
fi
cd "$1"

folders=()
for folder in */; do
    folder=${folder%/}
    [[ -f $folder/CMakeLists.txt ]] && folders+=("$folder")
done
if [[ ${#folders[@]} -eq 0 ]]; then
    echo "$0: no folder of $1 has a CMakeLists.txt" >&2
    exit 2
fi

files=0
found=0
while IFS= read -r -d '' file; do
    files=$((files + 1))
    # An include directive whose path has a ".." component.
    if grep -nE '^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*["<]([^">]*/)?\.\.(/|[">])' "$file" \
        | sed "s|^|$file:|"; then
        found=1
    fi
done < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.h' \
    -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inl' -o -name '*.ipp' \) -print0 | sort -z)

if [[ $found -ne 0 ]]; then
    echo "Includes above climb out of their folder: name the file by its path from the source root" \
        "(\"sim/simulated_unit.h\"), as the layering allows it." >&2
    exit 1
fi
echo "$files C++ files in ${folders[*]}: no include climbs out of its folder"
