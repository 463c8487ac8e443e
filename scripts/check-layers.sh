#!/usr/bin/env bash
# Checks that every include under src/ points down the layers, that no two
# modules under src/ include each other in a circle, that no headers include
# each other in a circle, that nothing under src/ includes from tools/, and
# that no .cpp declares a symbol `extern` by hand.
# Prints one line per violation (file:line: what is wrong) and exits 1 if
# there is any, 0 if none.
#
#   scripts/check-layers.sh [source-dir]
#
# The layers, and what each may include (besides the standard library and
# the base layer, which every layer may include):
#
#   base      src/base: what every other part shares (the whole-file
#             reader, the output writer, errno texts, ASCII helpers, the
#             escape of outside text): the base layer only
#   intro     src/driver src/effects src/display src/textmode src/assets
#             the intro and the platform (src/platform/*.h) only; never the
#             machine below the platform, a host, a pack loader, the score
#             compiler, SDL, threads, the file system (<filesystem>,
#             <fstream>) or toml++
#   platform  src/platform (not machine/): the platform and the machine
#             Two of its headers, src/platform/hsc_format.h (the module
#             layout) and src/platform/escape.h (outside text in a message),
#             include nothing of the platform, so that the score compiler
#             can share them without the rest of the platform.
#   machine   src/platform/machine: the machine only
#   score     src/score (the score compiler and decompiler): the score code,
#             src/platform/hsc_format.h and src/platform/escape.h
#   host      src/host: the host code, the platform, the machine, a pack
#             loader, the score compiler, and of the intro only its entry
#             point driver/intro.h
#   pack      src/pack (the loader of replacement packs, beside the hosts):
#             the pack code, the platform, the machine, the score compiler
#             and the intro's asset headers (src/assets/*.h)
#   app       src/app, the modules of the command line (each run and each
#             command): the app code, the hosts, a pack loader, the score
#             compiler, the platform, the machine, driver/intro.h and the
#             asset headers (it exports the built-in assets)
#   main      src/main.cpp, which parses, runs the module chosen and prints
#             its outcome: the app and the hosts only
#
# So nothing of the intro (its assets included), the platform, the machine,
# the score compiler or a pack loader includes a host or the app.
#
# SDL headers belong to the hosts alone, but for SDL_image.h in the pack
# loader, which decodes a pack's picture with SDL2_image into a software
# surface (no video, no events). platform/bound_machine.h, the
# machine the platform services run on, is for the platform's own .cpp
# files: the intro reaches the machine through the services, a host through
# Host::Attach.
#
# A quoted include is looked up next to the including file first, then under
# src/. One found in neither place is a generated header of the build and is
# not checked here, unless it is found under tools/: tools/ holds the build's
# generators and thin front-ends, and what the program links lives under src/.
#
# Circles: a module is a .h and the .cpp of the same name beside it. Module A
# depends on module B when A.h or A.cpp includes B.h, directly or through
# headers that are no module (a header without a .cpp passes on what it
# includes). A circle is reported once, as `a → b → a` from its first module
# in name order, at the include that leaves that module, followed by the
# include lines that make each of its steps. Every dependency that lies on a
# circle is on at least one circle reported: the shortest one through it.
# Headers that include each other in a circle are reported the same way, as
# `a.h → b.h → a.h`, when no more than one of them is a module's header (a
# circle through two modules' headers or more is a circle of those modules,
# reported as such).
#
# extern: a declaration of something defined elsewhere belongs in the header
# that the defining file includes, so that the compiler checks the two agree.
# A .cpp line that begins with `extern` is reported, except `extern "C"` with
# its `{` on the same line: a block around C headers, or a function defined
# with C linkage (a signal handler). Those declare nothing by hand. Scanned:
# the .cpp files of src/, tools/, tests/ and bench/.
set -u
export LC_ALL=C  # one name order, whatever the caller's locale

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root" || { echo "check-layers: cannot enter $root" >&2; exit 2; }
[[ -d src ]] || { echo "check-layers: $root has no src/" >&2; exit 2; }

violations=0
report() {
  printf '%s\n' "$1"
  violations=$((violations + 1))
}

# The layer a path (relative to the source dir) belongs to, in REPLY.
layer_of() {
  case $1 in
    src/platform/machine/*) REPLY=machine ;;
    src/platform/hsc_format.h | src/platform/escape.h) REPLY=platform-leaf ;;
    src/platform/*) REPLY=platform ;;
    src/base/*) REPLY=base ;;
    src/score/*) REPLY=score ;;
    src/driver/intro.h) REPLY=intro-entry ;;
    src/assets/*.h) REPLY=intro-assets ;;
    src/driver/* | src/effects/* | src/display/* | src/textmode/* | src/assets/*) REPLY=intro ;;
    src/host/*) REPLY=host ;;
    src/pack/*) REPLY=pack ;;
    src/app/*) REPLY=app ;;
    src/main.cpp) REPLY=main ;;
    *) REPLY=other ;;
  esac
}

# Whether a file of layer $1 may include a file of layer $2.
may_include() {
  local from=$1 to=$2
  [[ $to == other || $to == base ]] && return 0
  case $from in
    intro | intro-entry | intro-assets) [[ $to == intro* || $to == platform* ]] ;;
    platform) [[ $to == platform* || $to == machine ]] ;;
    platform-leaf) return 1 ;;
    machine) [[ $to == machine ]] ;;
    score) [[ $to == score || $to == platform-leaf ]] ;;
    base) return 1 ;;
    host) [[ $to == host || $to == platform* || $to == machine || $to == pack || $to == score || $to == intro-entry ]] ;;
    pack) [[ $to == pack || $to == platform* || $to == machine || $to == score || $to == intro-assets ]] ;;
    app) [[ $to == app || $to == host || $to == pack || $to == score || $to == platform* || $to == machine ||
            $to == intro-entry || $to == intro-assets ]] ;;
    main) [[ $to == app || $to == host ]] ;;
    *) return 0 ;;
  esac
}

# What a layer may include, for the report.
allowed_text() {
  case $1 in
    intro | intro-entry | intro-assets) echo "the intro may include only the intro and src/platform/*.h" ;;
    platform) echo "the platform may include only the platform and the machine" ;;
    platform-leaf) echo "src/platform/hsc_format.h and src/platform/escape.h may include only the base layer" ;;
    machine) echo "the machine may include only the machine" ;;
    score) echo "the score compiler may include only its own code, src/platform/hsc_format.h and src/platform/escape.h" ;;
    host) echo "a host may include only host code, the platform, the machine, a pack loader, the score compiler and driver/intro.h" ;;
    base) echo "the base layer may include only its own code" ;;
    pack) echo "a pack loader may include only pack code, the platform, the machine, the score compiler and src/assets/*.h" ;;
    app) echo "the app may include only its own code, the hosts, a pack loader, the score compiler, the platform, the machine, driver/intro.h and src/assets/*.h" ;;
    main) echo "main may include only the app and the hosts" ;;
  esac
}

# The name a layer is reported under.
layer_name() {
  case $1 in
    intro-entry | intro-assets) echo intro ;;
    platform-leaf) echo platform ;;
    base) echo "the base layer" ;;
    *) echo "$1" ;;
  esac
}

# Standard and system headers a layer must not use: a pattern over the
# name between the angle brackets, and why, in REPLY ("" if allowed).
forbidden_system() {
  local layer=$1 header=$2
  REPLY=""
  case $layer in
    intro | intro-entry | intro-assets)
      case $header in
        SDL*) REPLY="SDL belongs to the hosts" ;;
        thread | mutex | shared_mutex | condition_variable | future | stop_token | semaphore | latch | barrier | pthread.h)
          REPLY="threads belong to the platform and the hosts" ;;
        filesystem | fstream) REPLY="files go through the platform's DOS services" ;;
        toml++/* | toml.h | toml.hpp) REPLY="packs are read by the pack loader" ;;
      esac
      ;;
    pack)
      case $header in
        SDL_image.h) ;;
        SDL*) REPLY="SDL belongs to the hosts" ;;
      esac
      ;;
    platform | platform-leaf | machine | score | base)
      case $header in
        SDL*) REPLY="SDL belongs to the hosts" ;;
      esac
      ;;
  esac
}

# $1 with its "." and ".." segments resolved, in REPLY.
normalize() {
  local -a parts out=()
  local part
  IFS=/ read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..) if ((${#out[@]})) && [[ ${out[-1]} != .. ]]; then unset 'out[-1]'; else out+=(..); fi ;;
      *) out+=("$part") ;;
    esac
  done
  local IFS=/
  REPLY="${out[*]}"
}

# ---------------------------------------------------------------- includes

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'
extern_re='^[[:space:]]*extern([^[:alnum:]_]|$)'
extern_c_re='^[[:space:]]*extern[[:space:]]*"C"[^;]*[{]'

tools_text="tools/ holds the build's generators and thin front-ends; what the program links belongs under src/"

# The quoted includes of every file under src/ that resolve to a file under
# src/: one "target<TAB>line<TAB>name" line each, for the circles below.
declare -A quoted=()

sources=()
while IFS= read -r -d '' file; do sources+=("$file"); done \
  < <(find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z)

for file in "${sources[@]}"; do
  layer_of "$file"
  from=$REPLY
  dir=${file%/*}
  lineno=0
  while IFS= read -r line || [[ -n $line ]]; do
    lineno=$((lineno + 1))
    [[ $line =~ $include_re ]] || continue
    kind=${BASH_REMATCH[1]}
    name=${BASH_REMATCH[2]}
    if [[ $kind == '<' ]]; then
      forbidden_system "$from" "$name"
      [[ -n $REPLY ]] && report "$file:$lineno: $(layer_name "$from") includes <$name>: $REPLY"
      continue
    fi
    if [[ -f $dir/$name ]]; then
      target=$dir/$name
    elif [[ -f src/$name ]]; then
      target=src/$name
    elif [[ -f tools/$name || ($name == tools/* && -f $name) ]]; then
      report "$file:$lineno: $(layer_name "$from") includes \"$name\" from tools/: $tools_text"
      continue
    else
      continue  # generated by the build
    fi
    [[ $target == */./* || $target == */../* ]] && { normalize "$target"; target=$REPLY; }
    if [[ $target == tools/* ]]; then
      report "$file:$lineno: $(layer_name "$from") includes \"$name\" from tools/: $tools_text"
      continue
    fi
    layer_of "$target"
    to=$REPLY
    if [[ $target == src/platform/bound_machine.h && ! ($from == platform && $file == *.cpp) ]]; then
      report "$file:$lineno: includes \"$name\": the bound machine is for the platform's .cpp files only"
    elif ! may_include "$from" "$to"; then
      report "$file:$lineno: $(layer_name "$from") includes \"$name\" ($(layer_name "$to")): $(allowed_text "$from")"
    fi
    [[ $target == src/* ]] && quoted[$file]+="$target"$'\t'"$lineno"$'\t'"$name"$'\n'
  done <"$file"
done

# ---------------------------------------------------------------- circles

# Modules by name (the path without .h/.cpp), and for each the modules it
# depends on (deps) and the include lines that make each dependency
# (how["a b"]).
declare -A is_module=() deps=() how=() seen=()
modules=()
for file in "${sources[@]}"; do
  [[ $file == *.h && -f ${file%.h}.cpp ]] || continue
  is_module[${file%.h}]=1
  modules+=("${file%.h}")
done

# Follows the includes of file $2 for module $1; $3 is how the file was
# reached ("" for the module's own files).
follow() {
  local module=$1 file=$2 via=$3 target lineno name step other
  while IFS=$'\t' read -r target lineno name; do
    [[ -n $target ]] || continue
    step="$via$file:$lineno includes \"$name\""
    other=${target%.h}
    if [[ $target == *.h && -n ${is_module[$other]:-} ]]; then
      [[ $other == "$module" || -n ${how["$module $other"]:-} ]] && continue
      how["$module $other"]=$step
      deps[$module]+=" $other"
    elif [[ $target == *.h* && -z ${seen[$target]:-} ]]; then
      seen[$target]=1
      follow "$module" "$target" "$step, "
    fi
  done <<<"${quoted[$file]:-}"
}

for module in "${modules[@]}"; do
  seen=()
  follow "$module" "$module.h" ""
  follow "$module" "$module.cpp" ""
done

# The shortest chain from $2 to $3 in the graph named $1 (deps, or hdeps
# below: each node's successors separated by blanks), as the nodes after $2
# separated by blanks, in REPLY ("" if there is none).
path_to() {
  local -n edges=$1
  local start=$2 goal=$3 at next
  local -A back=(["$start"]=-)
  local -a queue=("$start")
  local head=0
  REPLY=""
  while ((head < ${#queue[@]})); do
    at=${queue[head]}
    head=$((head + 1))
    for next in ${edges[$at]:-}; do
      [[ -n ${back[$next]:-} ]] && continue
      back[$next]=$at
      if [[ $next == "$goal" ]]; then
        while [[ $next != "$start" ]]; do
          REPLY="$next${REPLY:+ $REPLY}"
          next=${back[$next]}
        done
        return
      fi
      queue+=("$next")
    done
  done
}

# Turns `ring` to start at its member first in name order, so that each
# circle is found once, whichever of its steps found it.
rotate_ring() {
  local i first=0
  for ((i = 1; i < ${#ring[@]}; i++)); do
    [[ ${ring[i]} < ${ring[first]} ]] && first=$i
  done
  ring=("${ring[@]:first}" "${ring[@]:0:first}")
}

# Reports each circle in the set named $1 (a key: its members separated by
# blanks), with the include lines that make its steps from the map named $2.
report_circles() {
  local -n found=$1 steps=$2
  local key names lines at i
  local -a ring
  while IFS= read -r key; do
    [[ -n $key ]] || continue
    read -r -a ring <<<"$key"
    ring+=("${ring[0]}")
    names="" lines=""
    for ((i = 0; i + 1 < ${#ring[@]}; i++)); do
      names+="${ring[i]#src/} → "
      lines+="${lines:+; }${steps["${ring[i]} ${ring[i + 1]}"]}"
    done
    names+=${ring[-1]#src/}
    at=${steps["${ring[0]} ${ring[1]}"]%% includes *}
    report "$at: include circle $names: $lines"
  done < <(printf '%s\n' "${!found[@]}" | sort)
}

# For every dependency a → b, the shortest circle through it, if any.
declare -A circles=()
for module in "${modules[@]}"; do
  for other in ${deps[$module]:-}; do
    path_to deps "$other" "$module"
    [[ -n $REPLY ]] || continue
    read -r -a ring <<<"$module $other $REPLY"
    unset 'ring[-1]'  # the path ends back at $module
    rotate_ring
    circles["${ring[*]}"]=1
  done
done

report_circles circles how

# Headers by file, and for each the headers it includes (hdeps) and the
# include line of each (hhow["a.h b.h"]).
declare -A hdeps=() hhow=()
headers=()
for file in "${sources[@]}"; do
  [[ $file == *.h || $file == *.hpp ]] || continue
  headers+=("$file")
  while IFS=$'\t' read -r target lineno name; do
    [[ $target == *.h || $target == *.hpp ]] || continue
    [[ $target == "$file" || -n ${hhow["$file $target"]:-} ]] && continue
    hhow["$file $target"]="$file:$lineno includes \"$name\""
    hdeps[$file]+=" $target"
  done <<<"${quoted[$file]:-}"
done

# The shortest circle through every include of one header by another,
# unless two of its headers or more are modules' (their modules' circle
# says it).
declare -A header_circles=()
for file in "${headers[@]}"; do
  for other in ${hdeps[$file]:-}; do
    path_to hdeps "$other" "$file"
    [[ -n $REPLY ]] || continue
    read -r -a ring <<<"$file $other $REPLY"
    unset 'ring[-1]'
    in_modules=0
    for h in "${ring[@]}"; do
      [[ $h == *.h && -n ${is_module[${h%.h}]:-} ]] && in_modules=$((in_modules + 1))
    done
    ((in_modules <= 1)) || continue
    rotate_ring
    header_circles["${ring[*]}"]=1
  done
done

report_circles header_circles hhow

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
echo "check-layers: every include points down the layers, no modules or headers include each other in a circle," \
  "nothing under src/ includes from tools/, and no .cpp declares extern by hand"
