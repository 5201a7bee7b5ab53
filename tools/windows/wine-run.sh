#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and without Wine's offers to download Mono or Gecko
# (no network here; nothing of ours needs them). The prefix is $WINEPREFIX; the first run in a
# new one creates it (about 20 s).
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
