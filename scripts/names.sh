# Sourced by the scripts: what a script is given and does not know (an option, a misspelt PLS_ variable)
# is refused by name, with the known name that was probably meant, before the script does anything.
#   pls_nearest_name NAME KNOWN...                 the known name one or two edits from NAME, or nothing
#   pls_refuse_unknown_variables WHO KNOWN...      false, after a line per misspelt PLS_ variable
#   pls_check_arguments, pls_ctest_refusal         a script's own arguments, and those it passes to CTest
# The variables a script refuses are those one or two edits from one it or its programs read: another
# PLS_ variable (a test's, a benchmark's) is not this script's business and passes.

# Edits are a letter put in, left out or changed, or two neighbours swapped, letter case aside (as the
# programs count them); the first of equals wins.
pls_nearest_name() {
  local name=$1
  shift
  printf '%s\n' "$@" | awk -v name="$name" '
    function distance(a, b, i, j, la, lb, d, x) {
      a = tolower(a); b = tolower(b); la = length(a); lb = length(b)
      for (i = 0; i <= la; i++) d[i, 0] = i
      for (j = 0; j <= lb; j++) d[0, j] = j
      for (i = 1; i <= la; i++) {
        for (j = 1; j <= lb; j++) {
          x = d[i - 1, j - 1] + (substr(a, i, 1) != substr(b, j, 1))
          if (d[i - 1, j] + 1 < x) x = d[i - 1, j] + 1
          if (d[i, j - 1] + 1 < x) x = d[i, j - 1] + 1
          if (i > 1 && j > 1 && substr(a, i, 1) == substr(b, j - 1, 1) && substr(a, i - 1, 1) == substr(b, j, 1) &&
              d[i - 2, j - 2] + 1 < x) x = d[i - 2, j - 2] + 1
          d[i, j] = x
        }
      }
      return d[la, lb]
    }
    $0 != "" { n = distance(name, $0); if (n <= 2 && (best == "" || n < least)) { best = $0; least = n } }
    END { if (best != "") print best }'
}

# " (did you mean KNOWN?)" for the nearest known name, or nothing.
pls_did_you_mean() {
  local near
  near=$(pls_nearest_name "$@")
  [ -z "$near" ] || printf ' (did you mean %s?)' "$near"
}

pls_refuse_unknown_variables() {
  local who=$1 name near refused=""
  shift
  for name in $(compgen -e); do
    case "${name^^}" in PLS_*) ;; *) continue ;; esac
    printf '%s\n' "$@" | grep -Fxq -- "$name" && continue
    near=$(pls_nearest_name "$name" "$@")
    [ -n "$near" ] || continue
    echo "$who: $name is set, but nothing reads a variable of that name (did you mean $near?)" >&2
    refused=yes
  done
  if [ -n "$refused" ]; then
    echo "     Nothing was done: set the variable meant, or unset the misspelt one." >&2
    return 1
  fi
  return 0
}

# A script's usage: the comment block at its top, up to `set -euo pipefail`.
pls_usage() {
  sed -n '2,/^set -euo pipefail/{/^#/s/^# \{0,1\}//p}' "$1"
}

# pls_check_arguments WHO TAKES MIN MAX ARGS...    false, after a line naming what is refused
# A script that takes MIN to MAX words (MAX empty: any number) and no option but -h/--help refuses an option
# (it would become a folder or a word of that name) and a word too many or too few. TAKES says what the script
# takes: "scripts/run takes one argument, the profile folder".
pls_check_arguments() {
  local who=$1 takes=$2 min=$3 max=$4 a
  shift 4
  for a in "$@"; do
    case "$a" in -h | --help) ;; -*)
      echo "$who: unknown option $a$(pls_did_you_mean "$a" --help); $takes (scripts/$who --help)" >&2
      return 1
      ;;
    esac
  done
  if [ $# -lt "$min" ] || { [ -n "$max" ] && [ $# -gt "$max" ]; }; then
    if [ $# -eq 0 ]; then
      echo "$who: $takes, and none was given (scripts/$who --help)" >&2
    else
      echo "$who: $takes, not $#: $(printf '%q ' "$@")(scripts/$who --help)" >&2
    fi
    return 1
  fi
  return 0
}

# The options of this machine's CTest, as its --help lists them ("-R <regex>, --tests-regex <regex>"), one a
# line: NAME= when it takes the next word as its value, NAME~ when it takes one after "=" in the same word
# ("--preset=<preset>"), NAME alone otherwise. Empty before scripts/setup installed CMake.
pls_ctest_options() {
  command -v ctest >/dev/null 2>&1 || return 0
  ctest --help 2>/dev/null | awk '
    /^  -/ {
      left = $0
      cut = index(left, "= ")
      if (cut > 0) left = substr(left, 1, cut - 1)
      n = split(left, w, /[ ,]+/)
      for (i = 1; i <= n; i++) {
        if (w[i] !~ /^--?[A-Za-z]/) continue
        name = w[i]
        sub(/[=[].*/, "", name)
        if (w[i] ~ /^[^=[]*\[?=/) print name "~"
        print name (i < n && w[i + 1] != "" && w[i + 1] !~ /^[-\/]/ ? "=" : "")
      }
    }' | sort -u
}

# What of ARGS CTest would not take, or would drop without a word, as one line: an option it does not know,
# a value given to an option that takes none (--output-on-failure=1), a value after "=" where CTest takes
# it as the next word (--tests-regex=x), or a word that follows no option and so is no option's value.
# Nothing when all is taken (or there is no CTest yet). A word after an option that takes no value passes:
# a few options take one that their help does not show (--test-load 3).
pls_ctest_refusal() {
  local known words=() a name skip="" after_option=""
  known=$(pls_ctest_options)
  [ -n "$known" ] || return 0
  mapfile -t words < <(sed 's/[=~]$//' <<<"$known" | sort -u)
  for a in "$@"; do
    if [ -n "$skip" ]; then
      skip=""
      after_option=""
      continue
    fi
    case "$a" in -[0-9]* | [!-]* | "")
      if [ -z "$after_option" ]; then
        echo "stray word $(printf '%q' "$a"): it follows no option that takes it, and CTest would drop it" \
          "(-R $(printf '%q' "$a") picks the tests by name)"
        return 0
      fi
      after_option=""
      continue
      ;;
    esac
    name=${a%%=*}
    after_option=yes
    if [ "$name" != "$a" ]; then
      grep -Fxq -- "$name~" <<<"$known" && continue
      if grep -Fxq -- "$name=" <<<"$known"; then
        echo "$a: CTest takes the value of $name as the next word ($name $(printf '%q' "${a#*=}")), and would" \
          "drop it given so"
        return 0
      fi
      if grep -Fxq -- "$name" <<<"$known"; then
        echo "$a: $name takes no value, and CTest would drop it given one"
        return 0
      fi
    elif grep -Fxq -- "$name=" <<<"$known"; then
      skip=yes
      continue
    elif grep -Fxq -- "$name" <<<"$known"; then
      continue
    elif [[ $a =~ ^(-[A-Za-z])[0-9]+$ ]] && grep -q -- "^${BASH_REMATCH[1]}=\?$" <<<"$known"; then
      continue
    fi
    echo "unknown option $name$(pls_did_you_mean "$name" "${words[@]}"): CTest does not take it"
    return 0
  done
}
