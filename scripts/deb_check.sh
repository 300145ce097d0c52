#!/usr/bin/env bash
# Builds the Debian package and proves it on a fresh Debian 12: installs it
# with apt (only its declared dependencies come in), checks that every library
# of the game resolves, starts `ironfold` from the desktop entry's Exec line as
# a non-root user under Xvfb until the main menu shows (screenshot), checks the
# player's config.cfg in ~/.local/share/ironfold, then purges the package and
# checks that nothing of it is left in /usr.
#
#   bash scripts/deb_check.sh [OUT_DIR]     (as root; default OUT_DIR build/deb-check)
#
# The fresh system is the cached debootstrap base of ../shared/tools/fresh-debian.sh
# (/var/tmp/fresh-debian-base.tar, made here the same way when missing), unpacked
# anew into a temporary root that is unmounted and removed at the end. It needs
# Debian's package servers and takes a few minutes; it is not one of the tests.
set -euo pipefail
# The whole script is one block, read before it runs: editing the file
# meanwhile cannot change what a running check does.
{
[ "$(id -u)" -eq 0 ] || { echo "run as root (chroot and mounts need it)"; exit 2; }
cd "$(dirname "$0")/.."
repo=$(pwd)
out=$(realpath -m "${1:-build/deb-check}")
mkdir -p "$out"
t0=$(date +%s)
stamp() { echo "[$(( $(date +%s) - t0 )) s] $*"; }

# ---- the package
stamp "building the package"
bash scripts/setup.sh > "$out/build.log" 2>&1 || { tail -20 "$out/build.log"; exit 1; }
rm -f build/ironfold_*.deb
(cd build && cpack -G DEB) >> "$out/build.log" 2>&1 || { tail -20 "$out/build.log"; exit 1; }
deb=$(ls build/ironfold_*.deb)
deb_size=$(stat -c %s "$deb")
stamp "package: $deb, $deb_size bytes"
dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
t_built=$(date +%s)

# ---- the fresh system
cache=/var/tmp/fresh-debian-base.tar
if [ ! -s "$cache" ]; then
  command -v debootstrap >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null; }
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
  base=$(mktemp -d /var/tmp/fresh-base.XXXX)
  stamp "making the base system (once)"
  debootstrap --variant=minbase bookworm "$base" "$mirror" > /var/tmp/fresh-debootstrap.log 2>&1 \
    || { echo "debootstrap failed: see /var/tmp/fresh-debootstrap.log"; exit 2; }
  tar -C "$base" -cf "$cache.tmp" . && mv "$cache.tmp" "$cache" && rm -rf --one-file-system "$base"
fi
root=$(mktemp -d /var/tmp/ironfold-deb-check.XXXX)
cleanup() {
  for m in tmp dev proc sys; do umount -R -l "$root/$m" 2>/dev/null || true; done
}
# Removes the root only when nothing is mounted inside it any more, and never
# crosses into another file system (the host's /dev and /sys were bound there).
remove_root() {
  if grep -q " $root/" /proc/mounts; then echo "still mounted under $root: left in place"; return 1; fi
  rm -rf --one-file-system "$root"
}
trap 'cleanup; remove_root || true' EXIT
tar -C "$root" -xf "$cache"
# It becomes /, and the player and apt's own user must get through it (the
# archive keeps the 0700 of the folder it was made in).
chmod 755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/root/check"
cp "$deb" "$root/root/check/"
mount -t proc proc "$root/proc"; mount --rbind /sys "$root/sys"; mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"

# ---- inside: install, run, purge
cat > "$root/root/check/inside.sh" <<'INSIDE'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
t0=$(date +%s)
stamp() { echo "[inside $(( $(date +%s) - t0 )) s] $*"; }
fail() { echo "FAIL: $*"; exit 1; }
cd /root/check
apt-get update -qq
before=$(dpkg-query -W -f='${Package}\n' | sort)
stamp "apt-get install ./$(ls ironfold_*.deb)"
apt-get install -y -qq --no-install-recommends ./ironfold_*.deb > apt-install.log 2>&1 || { tail -20 apt-install.log; fail "install"; }
added=$(comm -13 <(echo "$before") <(dpkg-query -W -f='${Package}\n' | sort) | wc -l)
stamp "installed: ironfold and $((added - 1)) dependencies"
dpkg -L ironfold | sort > ironfold.files
missing=$(ldd /usr/lib/ironfold/ironfold | grep "not found" || true)
[ -z "$missing" ] || { echo "$missing"; fail "libraries not found"; }
stamp "ldd: every library found ($(ldd /usr/lib/ironfold/ironfold | wc -l) entries)"
[ -x /usr/bin/ironfold-mapc ] || fail "no /usr/bin/ironfold-mapc"
missing=$(ldd /usr/bin/ironfold-mapc | grep "not found" || true)
[ -z "$missing" ] || { echo "$missing"; fail "ironfold-mapc: libraries not found"; }
desktop=/usr/share/applications/org.ironfold.ironfold.desktop
grep -qx "Actions=level-editor;" "$desktop" && grep -qx "Exec=ironfold --edit" "$desktop" \
  || { cat "$desktop"; fail "no level editor action in the desktop entry"; }
stamp "ironfold-mapc installed, the desktop entry has its level editor action"

stamp "installing the test tools (xvfb, xdotool, imagemagick)"
apt-get install -y -qq --no-install-recommends xvfb xauth xdotool imagemagick > apt-tools.log 2>&1 || { tail -20 apt-tools.log; fail "test tools"; }
useradd -m -s /bin/sh player
# The entry's own Exec line (its actions have theirs further down).
exec_line=$(awk '/^\[/ { main = ($0 == "[Desktop Entry]") } main && sub(/^Exec=/, "")' /usr/share/applications/org.ironfold.ironfold.desktop)
stamp "desktop entry's Exec line: '$exec_line'"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -ac -nolisten tcp 3> display.txt > xvfb.log 2>&1 &
xvfb=$!
game=""
# Nothing started here outlives the check (it would hold the output pipe open).
trap 'kill $game $xvfb 2>/dev/null || true' EXIT
for i in $(seq 1 100); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 display.txt)
t_game=$(date +%s)
runuser -u player -- env -i HOME=/home/player PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY="$DISPLAY" sh -c "exec $exec_line" > game.log 2>&1 &
game=$!
# Waits up to 60 s for the game's window (its id into wid); LOG is shown and
# WHAT named if the game ends first or no window comes.
wait_for_window() {
  wid=""
  for i in $(seq 1 600); do
    wid=$(xdotool search --onlyvisible --name '^Ironfold - Linux version 1.10$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && return 0
    kill -0 "$game" 2>/dev/null || { cat "$1"; fail "$2 ended before its window showed"; }
    sleep 0.1
  done
  cat "$1"; fail "$2: no window within 60 s"
}
wait_for_window game.log "the game"
stamp "game window after $(( $(date +%s) - t_game )) s"
sleep 6  # the main menu's banner comes up and settles
import -window root /root/check/main_menu.png
stamp "screenshot taken"
cfg=/home/player/.local/share/ironfold/config.cfg
[ -f "$cfg" ] || fail "no $cfg"
[ "$(stat -c %U "$cfg")" = player ] || fail "$cfg not the player's"
ls -la /home/player/.local/share/ironfold
# Esc on the main menu ends the game, as a player would.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" Escape
for i in $(seq 1 100); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game" 2>/dev/null; then
  stamp "Esc did not end the game: closing it"
  kill "$game"
fi
status=0; wait "$game" || status=$?
stamp "game ended with status $status"
cat game.log

# A player's own campaign: a design compiled with the installed ironfold-mapc
# into a folder of the home, played with a path relative to it.
runuser -u player -- sh -c 'cd && mkdir -p mymaps && {
  echo "// a first map of my own"; echo "..##.....##.."; echo "............."; echo "....@...@....";
  for r in 1 2 3 4 5 6 7 8 9 10; do echo "............."; done; echo "theme snow"; } > first.txt &&
  ironfold-mapc compile first.txt mymaps/level1.map' || fail "ironfold-mapc compile as the player"
runuser -u player -- env -i HOME=/home/player PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY="$DISPLAY" sh -c 'cd && exec ironfold --levels mymaps' > own.log 2>&1 &
game=$!
wait_for_window own.log "ironfold --levels mymaps"
sleep 6
import -window root /root/check/own_levels_menu.png
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" Return; sleep 3; xdotool key --window "$wid" Return; sleep 8
import -window root /root/check/own_levels_play.png
xdotool key --window "$wid" F12
for i in $(seq 1 100); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game" 2>/dev/null; then kill "$game"; fail "ironfold --levels mymaps did not end on F12"; fi
own_status=0; wait "$game" || own_status=$?
cat own.log
[ "$own_status" -eq 0 ] || fail "ironfold --levels mymaps ended with status $own_status"
stamp "own campaign played from ~/mymaps (screenshots own_levels_*.png)"
kill "$xvfb" 2>/dev/null || true

stamp "apt-get purge ironfold"
apt-get purge -y -qq ironfold > apt-purge.log 2>&1 || { tail -20 apt-purge.log; fail "purge"; }
left=""
while read -r f; do
  case $f in /usr|/usr/bin|/usr/lib|/usr/share|/usr/share/applications|/usr/share/icons|/usr/share/metainfo) continue ;; esac
  if [ -e "$f" ] && [ ! -d "$f" ]; then left="$left $f"; fi
  if [ -d "$f" ] && [ -z "${f##*ironfold*}" ]; then left="$left $f"; fi
done < ironfold.files
found=$(find /usr -path '*ironfold*' 2>/dev/null || true)
[ -z "$left$found" ] || fail "left after purge:$left $found"
dpkg-query -W -f='${Status}' ironfold 2>/dev/null | grep -q "install ok installed" && fail "still installed"
stamp "purged: nothing of the package left in /usr ($(wc -l < ironfold.files) paths checked)"
[ "$status" -eq 0 ] || fail "the game's exit status was $status"
echo "DEB CHECK PASSED"
INSIDE

stamp "fresh Debian 12 in $root"
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 bash /root/check/inside.sh 2>&1 < /dev/null | tee "$out/inside.log"
rc=${PIPESTATUS[0]}
set -e
cp "$root"/root/check/*.png "$root"/root/check/*.log "$out/" 2>/dev/null || true
cleanup
t_end=$(date +%s)
echo "---- deb check: $( [ "$rc" -eq 0 ] && echo passed || echo "FAILED ($rc)")"
echo "package: $(basename "$deb"), $deb_size bytes ($(( (deb_size + 524288) / 1048576 )) MiB); installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "time: build and cpack $(( t_built - t0 )) s, fresh system $(( t_end - t_built )) s, total $(( t_end - t0 )) s"
echo "screenshot and logs: $out"
exit "$rc"
}
