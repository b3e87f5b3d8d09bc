# Sourced by the scripts: what a script is given and does not know (an option, a misspelt PLS_ variable)
# is refused by name, with the known name that was probably meant, before the script does anything.
#   pls_nearest_name NAME KNOWN...                 the known name one or two edits from NAME, or nothing
#   pls_refuse_unknown_variables WHO KNOWN...      false, after a line per misspelt PLS_ variable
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
