# Sourced by the scripts that run Windows programs: a private Wine prefix inside the build tree
# and a private X display, both started here and stopped by wine_env_stop.
# A 64-bit prefix runs both the 32-bit and the 64-bit programs.

wine_env_start() {
    local build=$1
    mkdir -p "$build"
    export WINEPREFIX="$build/wineprefix"
    export WINEARCH=win64
    export WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml="
    QRX_XVFB_PID=""

    if [ -z "${QRX_KEEP_DISPLAY:-}" ]; then
        local dfile="$build/xvfb.display"
        rm -f "$dfile"
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dfile" </dev/null >/dev/null 2>&1 &
        QRX_XVFB_PID=$!
        local i
        for i in $(seq 1 100); do
            [ -s "$dfile" ] && break
            sleep 0.1
        done
        [ -s "$dfile" ] || { echo "Xvfb did not start" >&2; return 1; }
        export DISPLAY=":$(head -1 "$dfile")"
    fi

    : >"$build/wineboot.log"
    wine_prefix_boot "$build/wineboot.log" || return 1
    # There is no window manager on the test display: windows that wait for one to acknowledge
    # them (every property frame as it closes) would wait seconds each for nothing.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
    # A test that faults must die at once: with a display, Wine's debugger would show its crash
    # dialog and keep the process alive until the test's time-out.
    local view
    for view in 32 64; do
        wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f /reg:$view </dev/null >/dev/null 2>&1 || true
        wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f /reg:$view </dev/null >/dev/null 2>&1 || true
    done
}

# A prefix is whole once a process of each bitness starts in it.
wine_prefix_whole() {
    local log=$1 bits out
    for bits in syswow64 system32; do
        out=$(wine "C:\\windows\\$bits\\cmd.exe" /c echo whole </dev/null 2>>"$log" | tr -d '\r')
        [ "$out" = whole ] || return 1
    done
}

# Makes or updates the prefix $WINEPREFIX and leaves its wineserver running until it is killed.
# Making a prefix has failed at random on a loaded machine (wineboot back in under a second, and
# the next process "could not load kernel32.dll"): that is no test's failure, so a prefix that is
# not whole is removed and made again; tests run only in a whole one. Wineboot's output goes to
# the log given.
wine_prefix_boot() {
    local log=$1 attempt rc
    for attempt in 1 2 3; do
        # Wine's services inherit the output of whoever starts them: keep them off our pipes, or
        # whatever reads those pipes waits for ever.
        wine wineboot </dev/null >>"$log" 2>&1
        rc=$?
        wineserver -p </dev/null >/dev/null 2>&1
        if [ $rc = 0 ] && wine_prefix_whole "$log"; then
            return 0
        fi
        echo "attempt $attempt to make the Wine prefix $WINEPREFIX failed (wineboot exit $rc):" >&2
        tail -5 "$log" >&2
        wineserver -k </dev/null >/dev/null 2>&1
        rm -rf "$WINEPREFIX"
    done
    echo "no whole Wine prefix at $WINEPREFIX after $attempt attempts" >&2
    return 1
}

wine_env_stop() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k </dev/null >/dev/null 2>&1 || true
    fi
    if [ -n "${QRX_XVFB_PID:-}" ]; then
        kill "$QRX_XVFB_PID" 2>/dev/null || true
        wait "$QRX_XVFB_PID" 2>/dev/null || true
        QRX_XVFB_PID=""
    fi
}
