#!/bin/bash
# Install, update and removal of the Linux build in temporary homes, without a display (the
# questions are answered on standard input), with a stand-in browser that writes down how it was
# started. xdg-mime tells the default for .pub files before, during and after.
#   linux.sh dist/folvan
set -u
exe=$(realpath "$1")
work=$(mktemp -d /tmp/folvan-install-linux.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME XDG_CONFIG_HOME XDG_CURRENT_DESKTOP DESKTOP_SESSION
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=/etc/xdg
mkdir -p "$work/bin"
# The browser is started on a forwarding page; the stand-in also writes down the window address
# that the page leads to, on a line of its own starting with "-> ".
cat >"$work/bin/chromium" <<'SH'
#!/bin/sh
for a in "$@"; do
  case $a in --app=file://*)
    sed -n 's/.*content="0;url=\([^"]*\)".*/-> \1/p' "${a#--app=file://}" | sed 's/&amp;/\&/g' >>"$FOLVAN_TEST_BROWSER_LOG" ;;
  esac
done
printf '%s\n' "$*" >>"$FOLVAN_TEST_BROWSER_LOG"
SH
chmod +x "$work/bin/chromium"
export PATH="$work/bin:/usr/local/bin:/usr/bin:/bin"

failures=0
fail() { echo "ÉCHEC ($case) : $*"; failures=$((failures + 1)); }
check() { if eval "$2"; then echo "ok ($case) : $1"; else fail "$1"; fi; }
mime() { xdg-mime query default application/x-mspublisher 2>/dev/null; }
files() { (cd "$HOME" && find . \( -type f -o -type l \) | sort); }
launches() { [ -f "$FOLVAN_TEST_BROWSER_LOG" ] && grep -c -- '--app=' "$FOLVAN_TEST_BROWSER_LOG" || echo 0; }
waitLaunches() { for ((i = 0; i < 100; i++)); do [ "$(launches)" -ge "$1" ] && return 0; sleep 0.1; done; return 1; }
quitHost() {
  local rec="$HOME/.local/share/folvan/instance.json"
  for ((i = 0; i < 50; i++)); do [ -f "$rec" ] && break; sleep 0.1; done
  [ -f "$rec" ] || return 0
  local port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$rec")
  local secret=$(sed -n 's/.*"secret":"\([0-9a-f]*\)".*/\1/p' "$rec")
  curl -s -m 4 -X POST -H "X-Folvan-Secret: $secret" -d null "http://127.0.0.1:$port/api/quit" >/dev/null
  for ((i = 0; i < 50; i++)); do [ -f "$rec" ] || return 0; sleep 0.1; done
}
folderGone() { for ((i = 0; i < 100; i++)); do [ -e "$1" ] || return 0; sleep 0.1; done; return 1; }
newHome() {
  export HOME="$work/$1" FOLVAN_TEST_BROWSER_LOG="$work/$1.browser.log"
  mkdir -p "$HOME/Téléchargements" "$HOME/Documents"
  cp "$exe" "$HOME/Téléchargements/folvan"
  { printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1'; head -c 2040 /dev/zero; } >"$HOME/Documents/essai.pub"
  case=$1
}
installed="/.local/share/folvan/folvan"

# ---- A home without any default for .pub ---------------------------------------------------
newHome vide
vnd() { xdg-mime query default application/vnd.ms-publisher 2>/dev/null; }
check "no default before" '[ -z "$(mime)" ]'
vndBefore=$(vnd)  # the system's own choice, if any
before=$(files)
out=$(echo non | timeout 20 "$HOME/Téléchargements/folvan" "$HOME/Documents/essai.pub")
check "the install question" '[[ "$out" == *"Installer Folvan 1.0.0 sur cet ordinateur ?"* ]]'
check "No changes nothing" '[ "$(files)" = "$before" ] && [ "$(launches)" = 0 ]'

out=$(echo oui | timeout 20 "$HOME/Téléchargements/folvan" "$HOME/Documents/essai.pub")
check "installed message" '[[ "$out" == *"Folvan est installé."* ]]'
check "the installed copy opens a window on the document" 'waitLaunches 1 &&
  grep -qE -- "^-> http://127\.0\.0\.1:[0-9]+/\?k=[0-9a-f]{48}&open=[0-9a-f]{16}$" "$FOLVAN_TEST_BROWSER_LOG"'
check "executable in ~/.local/share/folvan" 'cmp -s "$HOME$installed" "$exe" && [ -x "$HOME$installed" ]'
check "launcher in ~/.local/bin" '[ -x "$HOME/.local/bin/folvan" ] && grep -q "$HOME$installed" "$HOME/.local/bin/folvan"'
desktop="$HOME/.local/share/applications/folvan.desktop"
check "desktop entry for application/x-mspublisher" \
  'grep -qx "MimeType=application/x-mspublisher;application/vnd.ms-publisher;" "$desktop" &&
  grep -qxF "Exec=$HOME$installed %F" "$desktop"'
check "Folvan is the default during" '[ "$(mime)" = folvan.desktop ]'
check "also for application/vnd.ms-publisher" \
  '[ "$(vnd)" = folvan.desktop ]'
check ".pub files are known as Publisher documents" \
  'gio info -a standard::content-type "$HOME/Documents/essai.pub" | grep -q "application/vnd.ms-publisher"'
if [ -f "$(dirname "$exe")/web/ui/icon.svg" ]; then
  check "icon in the hicolor theme" '[ -s "$HOME/.local/share/icons/hicolor/scalable/apps/folvan.svg" ]'
fi
quitHost

out=$(echo oui | timeout 20 "$HOME/Téléchargements/folvan")
check "the update question" '[[ "$out" == *"Mettre à jour Folvan vers la version 1.0.0 ?"* ]]'
check "no message after an update" '[[ "$out" != *"installé"* ]]'
check "the updated copy starts" 'waitLaunches 2'
quitHost

# The launcher starts the installed copy, which runs without asking anything.
out=$(timeout 20 "$HOME/.local/bin/folvan" </dev/null)
check "the installed copy runs at once" '[ -z "$out" ] && waitLaunches 3'
quitHost

out=$(echo non | timeout 20 "$HOME/.local/bin/folvan" --uninstall)
check "the removal question" '[[ "$out" == *"Désinstaller Folvan de cet ordinateur ?"* ]]'
check "No keeps everything" '[ -x "$HOME$installed" ] && [ "$(mime)" = folvan.desktop ]'

out=$(timeout 20 "$HOME/.local/bin/folvan" --uninstall --quiet </dev/null)
check "a quiet removal says nothing" '[ -z "$out" ]'
check "no default after" '[ -z "$(mime)" ] && [ "$(vnd)" = "$vndBefore" ]'
check "folders gone a few seconds later" 'folderGone "$HOME/.local/share/folvan"'
check "exactly what was installed is gone" '[ "$(files)" = "$before" ]'
check "no folder of ours left" '[ ! -e "$HOME/.local/bin" ] && [ ! -e "$HOME/.local/share/applications" ] &&
  [ ! -e "$HOME/.local/share/mime" ] && [ ! -e "$HOME/.config" ]'

# ---- A home where another program opens .pub files -----------------------------------------
newHome autre
mkdir -p "$HOME/.local/share/applications" "$HOME/.config"
printf '[Desktop Entry]\nType=Application\nName=Autre\nExec=true %%F\nMimeType=application/x-mspublisher;\n' \
  >"$HOME/.local/share/applications/autre.desktop"
printf '[Default Applications]\ntext/plain=autre.desktop\napplication/x-mspublisher=autre.desktop\n' \
  >"$HOME/.config/mimeapps.list"
before=$(files)
check "the other program before" '[ "$(mime)" = autre.desktop ]'
echo oui | timeout 20 "$HOME/Téléchargements/folvan" >/dev/null
check "Folvan during" '[ "$(mime)" = folvan.desktop ]'
quitHost
echo oui | timeout 20 "$HOME/Téléchargements/folvan" >/dev/null  # an update keeps the earlier default
quitHost
out=$(echo oui | timeout 20 "$HOME/.local/bin/folvan" --uninstall)
check "the closing message" '[[ "$out" == *"Folvan a été désinstallé."* ]]'
check "the other program after" '[ "$(mime)" = autre.desktop ]'
check "its other defaults kept" 'grep -qx "text/plain=autre.desktop" "$HOME/.config/mimeapps.list"'
folderGone "$HOME/.local/share/folvan"
check "exactly what was installed is gone" '[ "$(files)" = "$before" ]'

# ---- mimeapps.list keeps its mode through the removal's rewrite ----------------------------
# The removal takes Folvan's entry out of a mimeapps.list that holds other defaults; it used to
# rewrite the file owner-only (0600). The mode is set after the installation, whose rewrite is
# xdg-mime's (with the umask's mode).
newHome mode
mkdir -p "$HOME/.config"
printf '[Default Applications]\ntext/plain=autre.desktop\n' >"$HOME/.config/mimeapps.list"
echo oui | timeout 20 "$HOME/Téléchargements/folvan" >/dev/null
quitHost
check "Folvan during" '[ "$(mime)" = folvan.desktop ]'
chmod 0640 "$HOME/.config/mimeapps.list"
timeout 20 "$HOME/.local/bin/folvan" --uninstall --quiet </dev/null
check "its entry taken out, the other default kept" '[ -z "$(mime)" ] &&
  grep -qx "text/plain=autre.desktop" "$HOME/.config/mimeapps.list"'
check "mimeapps.list keeps its mode through the removal" \
  '[ "$(stat -c %a "$HOME/.config/mimeapps.list")" = 640 ]'
folderGone "$HOME/.local/share/folvan"

# ---- Another program took .pub while Folvan was installed ----------------------------------
newHome pris
echo oui | timeout 20 "$HOME/Téléchargements/folvan" >/dev/null
quitHost
mkdir -p "$HOME/.local/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Autre\nExec=true %%F\nMimeType=application/x-mspublisher;\n' \
  >"$HOME/.local/share/applications/autre.desktop"
xdg-mime default autre.desktop application/x-mspublisher
timeout 20 "$HOME/.local/bin/folvan" --uninstall --quiet </dev/null
check "left to the program that took it" '[ "$(mime)" = autre.desktop ]'
folderGone "$HOME/.local/share/folvan"

# ---- With a display: the questions go through zenity ---------------------------------------
newHome zenity
cat >"$work/bin/zenity" <<'SH'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >>"$HOME/zenity.log"
echo --- >>"$HOME/zenity.log"
SH
chmod +x "$work/bin/zenity"
DISPLAY=:folvan-test timeout 20 "$HOME/Téléchargements/folvan" </dev/null >/dev/null
check "the install question through zenity" 'grep -qx -- "--question" "$HOME/zenity.log" &&
  grep -qx -- "--title=Folvan" "$HOME/zenity.log" &&
  grep -qF -- "--text=Installer Folvan 1.0.0 sur cet ordinateur ?" "$HOME/zenity.log" &&
  grep -qx -- "--info" "$HOME/zenity.log"'
check "installed after Yes in zenity" '[ -x "$HOME$installed" ]'
quitHost
DISPLAY=:folvan-test timeout 20 "$HOME/.local/bin/folvan" --uninstall --quiet </dev/null
folderGone "$HOME/.local/share/folvan"
rm -f "$work/bin/zenity"

echo "$failures échec(s)"
[ $failures = 0 ]
