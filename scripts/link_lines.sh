# Sourced by scripts/run: the lines that tell a second terminal how to reach the server it started.
#   pls_link_line NAMESPACE HELD PLCTL                 "local console link" and its plctl line
#   pls_second_terminal_line LOCAL_APPDATA NAMESPACE   "second terminal" and its export line
# NAMESPACE empty is the default link. Both lines always set PLS_IPC_NAMESPACE: a terminal that ran the
# line of an earlier run keeps that run's link otherwise, and reaches another server or none.

# `PLS_IPC_NAMESPACE=NAME` as a shell word; `PLS_IPC_NAMESPACE=` for the default link.
pls_namespace_word() {
  if [ -n "$1" ]; then printf 'PLS_IPC_NAMESPACE=%q' "$1"; else printf 'PLS_IPC_NAMESPACE='; fi
}

pls_link_line() {
  if [ -n "$1" ]; then
    echo "  local console link:    PLS_IPC_NAMESPACE=$1"
    [ -z "$2" ] || echo "                         (a link of its own: $2)"
  else
    echo "  local console link:    PLS_IPC_NAMESPACE=  (empty: the default link)"
  fi
  echo "                         $(pls_namespace_word "$1") $(printf '%q' "$3") --local login"
}

pls_second_terminal_line() {
  echo "  second terminal:       export PLS_LOCAL_APPDATA=$(printf '%q' "$1") $(pls_namespace_word "$2")"
}
