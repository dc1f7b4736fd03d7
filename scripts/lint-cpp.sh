#!/usr/bin/env bash
# Static checks of the C++ sources: clang-format (all files) and clang-tidy (sources changed
# since their last clean check, or all of them after any header changed). Needs build/ first:
# clang-tidy reads build/compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' | grep -v '^build')
clang-format --dry-run --Werror "${files[@]}"

stamps=build/tidy-stamps
mkdir -p "$stamps"
# sed, not head: head would close the pipe early and ls's SIGPIPE would fail the script (pipefail).
newest_header=$(ls -t $(printf '%s\n' "${files[@]}" | grep '\.hpp$') | sed -n 1p)
to_check=()
for source in $(printf '%s\n' "${files[@]}" | grep '\.cpp$'); do
  grep -q "\"file\": \"$PWD/$source\"" build/compile_commands.json || continue
  stamp="$stamps/${source//\//_}.ok"
  if [ ! -f "$stamp" ] || [ "$source" -nt "$stamp" ] || [ "$newest_header" -nt "$stamp" ] ||
    [ .clang-tidy -nt "$stamp" ]; then
    to_check+=("$source")
  fi
done
[ ${#to_check[@]} -eq 0 ] && exit 0
printf '%s\n' "${to_check[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'clang-tidy -p build --quiet "{}" 2>/dev/null && touch "'"$stamps"'/$(echo "{}" | tr / _).ok"' ||
  { echo "clang-tidy found problems; run: clang-tidy -p build <file>" >&2; exit 1; }
