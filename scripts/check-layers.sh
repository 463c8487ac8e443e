#!/usr/bin/env bash
# Checks that every include under src/ points down the layers, and that no
# .cpp declares a symbol `extern` by hand. Prints one line per violation
# (file:line: what is wrong) and exits 1 if there is any, 0 if none.
#
#   scripts/check-layers.sh [source-dir]
#
# The layers, and what each may include (besides the standard library):
#
#   intro     src/driver src/effects src/display src/textmode src/assets
#             the intro and the platform (src/platform/*.h) only; never the
#             machine below the platform, a host, a pack loader, SDL, threads,
#             the file system (<filesystem>, <fstream>) or toml++
#   platform  src/platform (not machine/): the platform and the machine
#   machine   src/platform/machine: the machine only
#   host      src/host: the host code, the platform, the machine, a pack
#             loader, and of the intro only its entry point driver/intro.h
#   pack      src/pack (the loader of replacement packs, beside the hosts):
#             the pack code, the platform, the machine and the intro's asset
#             headers (src/assets/*.h)
#   main      src/main.cpp, which puts the program together: the hosts, a
#             pack loader, the platform, the machine, driver/intro.h and the
#             asset headers (it exports the built-in assets)
#
# SDL headers belong to the hosts alone. platform/bound_machine.h, the
# machine the platform services run on, is for the platform's own .cpp
# files: the intro reaches the machine through the services, a host through
# Host::Attach.
#
# A quoted include is looked up next to the including file first, then under
# src/. One found in neither place is a generated header of the build and is
# not checked here.
#
# extern: a declaration of something defined elsewhere belongs in the header
# that the defining file includes, so that the compiler checks the two agree.
# A .cpp line that begins with `extern` is reported, except `extern "C"` with
# its `{` on the same line: a block around C headers, or a function defined
# with C linkage (a signal handler). Those declare nothing by hand. Scanned:
# the .cpp files of src/, tools/, tests/ and bench/.
set -u

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root" || { echo "check-layers: cannot enter $root" >&2; exit 2; }
[[ -d src ]] || { echo "check-layers: $root has no src/" >&2; exit 2; }

violations=0
report() {
  printf '%s\n' "$1"
  violations=$((violations + 1))
}

# The layer a path (relative to the source dir) belongs to.
layer_of() {
  case $1 in
    src/platform/machine/*) echo machine ;;
    src/platform/*) echo platform ;;
    src/driver/intro.h) echo intro-entry ;;
    src/assets/*.h) echo intro-assets ;;
    src/driver/* | src/effects/* | src/display/* | src/textmode/* | src/assets/*) echo intro ;;
    src/host/*) echo host ;;
    src/pack/*) echo pack ;;
    src/main.cpp) echo main ;;
    *) echo other ;;
  esac
}

# Whether a file of layer $1 may include a file of layer $2.
may_include() {
  local from=$1 to=$2
  [[ $to == other ]] && return 0
  case $from in
    intro | intro-entry | intro-assets) [[ $to == intro* || $to == platform ]] ;;
    platform) [[ $to == platform || $to == machine ]] ;;
    machine) [[ $to == machine ]] ;;
    host) [[ $to == host || $to == platform || $to == machine || $to == pack || $to == intro-entry ]] ;;
    pack) [[ $to == pack || $to == platform || $to == machine || $to == intro-assets ]] ;;
    main) [[ $to == host || $to == pack || $to == platform || $to == machine || $to == intro-entry ||
             $to == intro-assets ]] ;;
    *) return 0 ;;
  esac
}

# What a layer may include, for the report.
allowed_text() {
  case $1 in
    intro | intro-entry | intro-assets) echo "the intro may include only the intro and src/platform/*.h" ;;
    platform) echo "the platform may include only the platform and the machine" ;;
    machine) echo "the machine may include only the machine" ;;
    host) echo "a host may include only host code, the platform, the machine, a pack loader and driver/intro.h" ;;
    pack) echo "a pack loader may include only pack code, the platform, the machine and src/assets/*.h" ;;
    main) echo "main may include only the hosts, a pack loader, the platform, the machine, driver/intro.h and src/assets/*.h" ;;
  esac
}

# The name a layer is reported under.
layer_name() {
  case $1 in
    intro-entry | intro-assets) echo intro ;;
    *) echo "$1" ;;
  esac
}

# Standard and system headers a layer must not use: a pattern over the
# name between the angle brackets, and why.
forbidden_system() {
  local layer=$1 header=$2
  case $layer in
    intro | intro-entry | intro-assets)
      case $header in
        SDL*) echo "SDL belongs to the hosts" ;;
        thread | mutex | shared_mutex | condition_variable | future | stop_token | semaphore | latch | barrier | pthread.h)
          echo "threads belong to the platform and the hosts" ;;
        filesystem | fstream) echo "files go through the platform's DOS services" ;;
        toml++/* | toml.h | toml.hpp) echo "packs are read by the pack loader" ;;
      esac
      ;;
    platform | machine | pack)
      case $header in
        SDL*) echo "SDL belongs to the hosts" ;;
      esac
      ;;
  esac
}

# ---------------------------------------------------------------- includes

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'
extern_re='^[[:space:]]*extern([^[:alnum:]_]|$)'
extern_c_re='^[[:space:]]*extern[[:space:]]*"C"[^;]*[{]'

while IFS= read -r -d '' file; do
  from=$(layer_of "$file")
  dir=$(dirname "$file")
  lineno=0
  while IFS= read -r line || [[ -n $line ]]; do
    lineno=$((lineno + 1))
    [[ $line =~ $include_re ]] || continue
    kind=${BASH_REMATCH[1]}
    name=${BASH_REMATCH[2]}
    if [[ $kind == '<' ]]; then
      why=$(forbidden_system "$from" "$name")
      [[ -n $why ]] && report "$file:$lineno: $(layer_name "$from") includes <$name>: $why"
      continue
    fi
    target=""
    if [[ -f $dir/$name ]]; then
      target=$(realpath -m --relative-to=. "$dir/$name")
    elif [[ -f src/$name ]]; then
      target=$(realpath -m --relative-to=. "src/$name")
    else
      continue  # generated by the build
    fi
    to=$(layer_of "$target")
    if [[ $target == src/platform/bound_machine.h && ! ($from == platform && $file == *.cpp) ]]; then
      report "$file:$lineno: includes \"$name\": the bound machine is for the platform's .cpp files only"
    elif ! may_include "$from" "$to"; then
      report "$file:$lineno: $(layer_name "$from") includes \"$name\" ($(layer_name "$to")): $(allowed_text "$from")"
    fi
  done <"$file"
done < <(find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z)

# ---------------------------------------------------------------- extern

while IFS= read -r -d '' file; do
  lineno=0
  while IFS= read -r line || [[ -n $line ]]; do
    lineno=$((lineno + 1))
    [[ $line =~ $extern_re ]] || continue
    [[ $line =~ $extern_c_re ]] && continue
    report "$file:$lineno: declares by hand: ${line#"${line%%[![:space:]]*}"} (declare it in the header of the file that defines it)"
  done <"$file"
done < <(find src tools tests bench -type f -name '*.cpp' -print0 2>/dev/null | sort -z)

if ((violations > 0)); then
  echo "check-layers: $violations violation(s)"
  exit 1
fi
echo "check-layers: every include points down the layers, and no .cpp declares extern by hand"
