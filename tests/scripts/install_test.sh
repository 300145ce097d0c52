#!/usr/bin/env bash
# The installed game, as a player and a packager meet it.
#
#   install_test.sh validate BUILD_DIR   install to a temporary prefix; the desktop
#                                        entry and the metainfo pass their validators;
#                                        the icons are there in their sizes
#   install_test.sh launcher BUILD_DIR   the launcher's per-user folder, with a stand-in
#                                        game: other prefixes, upgrades, stale links,
#                                        a HOME with spaces, a folder that cannot be made,
#                                        a read-only folder (used or refused)
#   install_test.sh game BUILD_DIR       the real game from a read-only installation
#                                        under the display: main menu, close, config.cfg
#                                        in the per-user folder, nothing written to the prefix
set -euo pipefail
MODE=$1
BUILD=$(realpath "$2")
HERE=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d)
trap 'chmod -R u+w "$T" 2>/dev/null; rm -rf "$T"' EXIT
ID=org.ironfold.ironfold

fail() { echo "FAIL: $*"; exit 1; }
install_to() { cmake --install "$BUILD" --prefix "$1" > "$T/install.log" 2>&1 || { cat "$T/install.log"; fail "install to $1"; }; }
# Every path under a tree with its type, size, mode and modification time.
snapshot() { (cd "$1" && find . -printf '%p %y %s %m %T@ %l\n' | sort); }

case $MODE in
validate)
  P="$T/prefix"
  install_to "$P"
  [ -x "$P/bin/ironfold" ] || fail "no launcher"
  [ -x "$P/lib/ironfold/ironfold" ] || fail "no game program"
  [ -f "$P/share/ironfold/data/level/classic/level1.map" ] || fail "no data tree"
  [ ! -e "$P/share/ironfold/data/config.cfg" ] || fail "a config.cfg was installed"
  # The README, with the section the main menu's message sends a player to.
  grep -qx "## Supporting Ironfold" "$P/share/doc/ironfold/README.md" || fail "no README with its support section in share/doc/ironfold"
  for tool in ironfold-harness ironfold-viewer ironfold-assetgen; do
    [ -z "$(find "$P" -name "$tool")" ] || fail "developer tool $tool installed"
  done
  # The level compiler beside the launcher, needing nothing of the build tree:
  # no search path into it, and a design compiled and read back from elsewhere.
  [ -x "$P/bin/ironfold-mapc" ] || fail "no ironfold-mapc in bin"
  ! readelf -d "$P/bin/ironfold-mapc" | grep -E "R(UN)?PATH" | grep -qF "$BUILD" || fail "ironfold-mapc looks into the build tree"
  mkdir -p "$T/design"
  { echo "// one brick"; echo "..#.........."; for r in $(seq 12); do echo "............."; done; echo "theme sand"; } > "$T/design/a.txt"
  (cd "$T/design" && env -i PATH=/usr/bin:/bin "$P/bin/ironfold-mapc" compile a.txt a.map && \
     env -i PATH=/usr/bin:/bin "$P/bin/ironfold-mapc" decompile a.map) > "$T/design/back.txt" 2>&1 \
    || { cat "$T/design/back.txt"; fail "the installed ironfold-mapc"; }
  grep -qx "..#.........." "$T/design/back.txt" && grep -qx "theme sand" "$T/design/back.txt" \
    || { cat "$T/design/back.txt"; fail "ironfold-mapc round trip"; }
  # A folder of levels named from where the player stands reaches the game
  # whole, though the game runs in the player's own folder; one that is not
  # there is said before any window opens.
  mkdir -p "$T/home"
  status=0
  (cd "$T" && env -i HOME="$T/home" PATH=/usr/bin:/bin "$P/bin/ironfold" --levels "design/gone") > "$T/levels.log" 2>&1 \
    || status=$?
  [ "$status" -eq 1 ] || { cat "$T/levels.log"; fail "--levels with a missing folder: status $status"; }
  grep -qF "the folder of levels \"$T/design/gone\" is not there" "$T/levels.log" \
    || { cat "$T/levels.log"; fail "--levels message"; }
  desktop-file-validate "$P/share/applications/$ID.desktop" || fail "desktop-file-validate"
  out=$(appstreamcli validate --no-net --pedantic "$P/share/metainfo/$ID.metainfo.xml" 2>&1) \
    || { echo "$out"; fail "appstreamcli validate"; }
  echo "$out"
  grep -qx "Exec=ironfold" "$P/share/applications/$ID.desktop" || fail "Exec line"
  grep -qx "Icon=$ID" "$P/share/applications/$ID.desktop" || fail "Icon line"
  # The editor as a desktop action of the same entry.
  grep -qx "Actions=level-editor;" "$P/share/applications/$ID.desktop" || fail "Actions line"
  sed -n '/^\[Desktop Action level-editor\]$/,$p' "$P/share/applications/$ID.desktop" > "$T/action"
  grep -qx "Name=Level editor" "$T/action" && grep -qx "Exec=ironfold --edit" "$T/action" \
    || { cat "$P/share/applications/$ID.desktop"; fail "the level editor's action"; }
  for size in 48 128 256; do
    icon="$P/share/icons/hicolor/${size}x${size}/apps/$ID.png"
    [ -f "$icon" ] || fail "no ${size}px icon"
    # width and height from the PNG header, and a colour type with alpha
    dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(26); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print(*struct.unpack(">II",d[16:24]), d[25])' "$icon")
    [ "$dims" = "$size $size 6" ] || fail "$icon is '$dims', expected '$size $size 6' (RGBA)"
  done
  echo "install validate test passed"
  ;;

launcher)
  P="$T/prefix one"
  install_to "$P"
  # The stand-in game writes where it ran and its own config.cfg, as the real one does.
  cat > "$T/stub" <<'STUB'
#!/bin/sh
pwd -P > "$STUB_LOG"
[ -z "$STUB_ARGS" ] || { printf '%s\n' "$@" "$IRONFOLD_START_DIR" > "$STUB_ARGS"; }
[ -f config.cfg ] || printf 'WightScr=0800\r\n' > config.cfg
[ -f level/classic/level1.map ] || { echo "no data tree here" >> "$STUB_LOG"; exit 3; }
STUB
  chmod +x "$T/stub"
  cp "$T/stub" "$P/lib/ironfold/ironfold"
  export STUB_LOG="$T/stub.log"
  H1="$T/home with spaces"
  mkdir -p "$H1"
  run() { env -u XDG_DATA_HOME "$@" > "$T/run.log" 2>&1; }
  user_dir="$H1/.local/share/ironfold"

  # First start: the folder is made, the game runs in it and finds its data.
  run HOME="$H1" "$P/bin/ironfold" || { cat "$T/run.log" "$STUB_LOG"; fail "first start"; }
  [ "$(cat "$STUB_LOG")" = "$(cd "$user_dir" && pwd -P)" ] || fail "game ran in $(cat "$STUB_LOG")"
  [ -f "$user_dir/config.cfg" ] || fail "no config.cfg in the user folder"
  [ "$(readlink "$user_dir/models")" = "$P/share/ironfold/data/models" ] || fail "models link"
  echo "changed" > "$user_dir/config.cfg"

  # The player's words reach the game as they were typed, and the game learns
  # the folder they were typed in (it runs in the player's folder).
  mkdir -p "$T/start here"
  (cd "$T/start here" && run HOME="$H1" STUB_ARGS="$T/args.log" "$P/bin/ironfold" --edit "my map.map") \
    || { cat "$T/run.log"; fail "start with arguments"; }
  [ "$(cat "$T/args.log")" = "$(printf '%s\n' --edit "my map.map" "$(cd "$T/start here" && pwd -P)")" ] \
    || { cat "$T/args.log"; fail "arguments or start folder not passed through"; }

  # Started through a link to the launcher (as from /usr/games): still finds its tree.
  ln -s "$P/bin/ironfold" "$T/linked-ironfold"
  run HOME="$H1" "$T/linked-ironfold" || { cat "$T/run.log"; fail "start through a link"; }

  # Re-installed to another prefix, with a new data entry (an upgrade), the
  # first one removed: the links follow, stale links go, config.cfg stays.
  Q="$T/prefix two"
  install_to "$Q"
  cp "$T/stub" "$Q/lib/ironfold/ironfold"
  mkdir "$Q/share/ironfold/data/maps2"
  mkdir -p "$T/old/share/ironfold/data/retired"
  ln -s "$T/old/share/ironfold/data/retired" "$user_dir/retired"   # entry an older install had
  ln -s "$T/nowhere" "$user_dir/broken"                             # leads nowhere
  ln -s "$T/old" "$user_dir/players-own-link"                       # not ours: kept
  chmod -R u+w "$P"; rm -rf "$P"
  run HOME="$H1" "$Q/bin/ironfold" || { cat "$T/run.log"; fail "start from the second prefix"; }
  for e in gui level models music sound tex maps2; do
    [ "$(readlink "$user_dir/$e")" = "$Q/share/ironfold/data/$e" ] || fail "$e does not lead into the new prefix"
  done
  [ ! -L "$user_dir/retired" ] || fail "link to a retired entry kept"
  [ ! -L "$user_dir/broken" ] || fail "broken link kept"
  [ -L "$user_dir/players-own-link" ] || fail "the player's own link removed"
  [ "$(cat "$user_dir/config.cfg")" = "changed" ] || fail "config.cfg touched by the launcher"
  [ -z "$(find "$user_dir" -name '*.link')" ] || fail "temporary link left"

  # A second user, and XDG_DATA_HOME (a relative one counts for nothing).
  H2="$T/second user"
  mkdir -p "$H2"
  run HOME="$H2" XDG_DATA_HOME="$T/xdg data" "$Q/bin/ironfold" || fail "XDG_DATA_HOME start"
  [ -f "$T/xdg data/ironfold/config.cfg" ] || fail "XDG_DATA_HOME not used"
  run HOME="$H2" XDG_DATA_HOME="relative/dir" "$Q/bin/ironfold" || fail "relative XDG_DATA_HOME start"
  [ -f "$H2/.local/share/ironfold/config.cfg" ] || fail "relative XDG_DATA_HOME not ignored"

  # A player's own folder in place of an entry is used, not replaced.
  rm "$H2/.local/share/ironfold/level"
  cp -r "$Q/share/ironfold/data/level" "$H2/.local/share/ironfold/level"
  run HOME="$H2" "$Q/bin/ironfold" || fail "start with the player's own level folder"
  [ -d "$H2/.local/share/ironfold/level" ] && [ ! -L "$H2/.local/share/ironfold/level" ] || fail "own folder replaced"

  # A folder the player cannot write to. Root writes through permissions, so
  # its runs drop that power as an ordinary player has none.
  no_override() {
    if [ "$(id -u)" -eq 0 ]; then
      setpriv --bounding-set=-dac_override,-dac_read_search,-fowner \
              --inh-caps=-dac_override,-dac_read_search,-fowner -- "$@"
    else
      "$@"
    fi
  }
  ro_dir="$H2/.local/share/ironfold"
  # Holding config.cfg and the links: the game starts there; a note says the
  # settings cannot be saved when config.cfg is read only too, none when it
  # can still be written in place.
  chmod a-w "$ro_dir/config.cfg" "$ro_dir"
  rm -f "$STUB_LOG"
  no_override env -u XDG_DATA_HOME HOME="$H2" "$Q/bin/ironfold" > "$T/run.log" 2>&1 || { cat "$T/run.log"; fail "read-only folder refused"; }
  [ "$(cat "$STUB_LOG")" = "$(cd "$ro_dir" && pwd -P)" ] || fail "read-only folder: game ran in $(cat "$STUB_LOG")"
  grep -q "is read only: the game plays with the settings in its config.cfg" "$T/run.log" || { cat "$T/run.log"; fail "read-only note"; }
  # The same note to a stderr whose reader has gone: lost, and the game starts.
  rm -f "$STUB_LOG"
  exec 8> >(exec true)
  sleep 0.3
  no_override env -u XDG_DATA_HOME HOME="$H2" "$Q/bin/ironfold" > /dev/null 2>&8 || fail "closed stderr: status $?"
  exec 8>&-
  [ -e "$STUB_LOG" ] || fail "closed stderr: the game did not start"
  chmod u+w "$ro_dir/config.cfg"
  no_override env -u XDG_DATA_HOME HOME="$H2" "$Q/bin/ironfold" > "$T/run.log" 2>&1 || { cat "$T/run.log"; fail "read-only folder, writable config.cfg"; }
  [ ! -s "$T/run.log" ] || { cat "$T/run.log"; fail "a note although config.cfg can be saved"; }
  # What the launcher would have to make there is refused, with the reason:
  # config.cfg, a link, a link that leads nowhere.
  chmod u+w "$ro_dir"; mv "$ro_dir/config.cfg" "$T/config.saved"; chmod a-w "$ro_dir"
  rm -f "$STUB_LOG"
  if no_override env -u XDG_DATA_HOME HOME="$H2" "$Q/bin/ironfold" > "$T/run.log" 2>&1; then fail "read-only folder without config.cfg started"; fi
  grep -q "is read only and has no config.cfg" "$T/run.log" || { cat "$T/run.log"; fail "message without config.cfg"; }
  [ ! -e "$STUB_LOG" ] || fail "game started without config.cfg"
  chmod u+w "$ro_dir"; mv "$T/config.saved" "$ro_dir/config.cfg"; rm "$ro_dir/sound"; chmod a-w "$ro_dir"
  if no_override env -u XDG_DATA_HOME HOME="$H2" "$Q/bin/ironfold" > "$T/run.log" 2>&1; then fail "read-only folder without a link started"; fi
  grep -q "is read only and has no link sound to the installed $Q/share/ironfold/data/sound" "$T/run.log" ||
    { cat "$T/run.log"; fail "message without a link"; }
  chmod u+w "$ro_dir"; ln -s "$T/nowhere" "$ro_dir/sound"; chmod a-w "$ro_dir"
  if no_override env -u XDG_DATA_HOME HOME="$H2" "$Q/bin/ironfold" > "$T/run.log" 2>&1; then fail "read-only folder with a broken link started"; fi
  grep -q "has no link sound" "$T/run.log" || { cat "$T/run.log"; fail "message with a broken link"; }
  chmod u+w "$ro_dir"

  # The folder cannot be made: a clear message, status 1, the game not started.
  : > "$T/a file"
  rm -f "$STUB_LOG"
  if run HOME="$H2" XDG_DATA_HOME="$T/a file" "$Q/bin/ironfold"; then fail "started without a folder"; fi
  grep -q "cannot make the folder for your settings, $T/a file/ironfold" "$T/run.log" || { cat "$T/run.log"; fail "message"; }
  [ ! -e "$STUB_LOG" ] || fail "game started without a folder"
  if run -u HOME "$Q/bin/ironfold"; then fail "started without HOME"; fi
  grep -q "nowhere to keep your settings" "$T/run.log" || { cat "$T/run.log"; fail "message without HOME"; }
  echo "install launcher test passed"
  ;;

game)
  P="$T/prefix"
  install_to "$P"
  chmod -R a-w "$P"
  before=$(snapshot "$P")
  H="$T/player home"
  mkdir -p "$H"
  # The real game from the read-only tree, in a fresh user folder under a
  # private XDG_DATA_HOME.
  HOME="$H" XDG_DATA_HOME="$H/my data" "$P/bin/ironfold" > "$T/game.log" 2>&1 &
  pid=$!
  wid=""
  for i in $(seq 1 300); do
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Ironfold - Linux version 1.10" ] && wid=$w
    done
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$wid" ] || { kill "$pid" 2>/dev/null || true; cat "$T/game.log"; fail "no game window"; }
  sleep 4  # into the main menu's loop
  /usr/bin/python3 "$HERE/../../scripts/x11_close.py" "$wid"
  for i in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "still running after the close request"; fi
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$T/game.log"; fail "exit status $status"; }
  cfg="$H/my data/ironfold/config.cfg"
  [ -f "$cfg" ] || fail "no config.cfg in the user folder"
  grep -q "^WightScr=0800" "$cfg" || fail "config.cfg: $(head -c 100 "$cfg")"
  after=$(snapshot "$P")
  [ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") | head; fail "the installation changed"; }
  echo "install game test passed"
  ;;
*) fail "unknown mode $MODE" ;;
esac
