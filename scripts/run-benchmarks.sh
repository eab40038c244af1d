#!/usr/bin/env bash
# Builds and runs every benchmark and writes bench/RESULTS.md: each figure
# beside its target and beside what it is compared with in the same run.
# Usage: scripts/run-benchmarks.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/setup-debian.sh --with-display
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BENCHMARKS=ON > /dev/null
cmake --build "$build" -j"$(nproc)" --target bench_link bench_recall bench_click bench_remote bench_remote_grid bench_artwork bench_panel bench_idle bench_presets_file \
  corvane corvane-demo corvane_docs >&2

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

raw="$runtime/figures.txt"
for bench in bench_link bench_recall bench_click bench_remote bench_remote_grid bench_artwork bench_panel bench_idle bench_presets_file; do
  echo "== $bench" >&2
  "$build/bench/$bench" | tee -a "$raw" >&2
done

# The Debian package's installed size (KiB, as dpkg counts it).
echo "== package" >&2
(cd "$build" && cpack -G DEB -B "$runtime/deb") >/dev/null
deb=$(ls "$runtime"/deb/corvane_*.deb)
echo "deb_installed_size_kib $(dpkg-deb -f "$deb" Installed-Size)" | tee -a "$raw" >&2

# Sharpness: the demo's window now, pixel for pixel against the screenshots
# in docs/ (ImageMagick's count of differing pixels).
echo "== screenshots" >&2
scripts/screenshot-demo.sh "$build/app/corvane-demo" "$runtime/panel.png" "$runtime/panel@2x.png" >&2
for scale in 1x 2x; do
  suffix=; [ "$scale" = 2x ] && suffix=@2x
  differing=$(compare -metric AE "$runtime/panel$suffix.png" "docs/panel$suffix.png" null: 2>&1 || true)
  echo "screenshot_differing_px_$scale $differing" | tee -a "$raw" >&2
done

# name value lines into a table; targets as they stand in the issues that set them.
out=bench/RESULTS.md
# A hand-written section at the end (measurements by hand, trade-offs) is
# carried over from the file being replaced.
kept=$(sed -n '/^## Notes kept between runs$/,$p' "$out" 2>/dev/null || true)
{
  echo "# Benchmark results"
  echo
  echo "Written by \`scripts/run-benchmarks.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), commit"
  echo "$(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'))."
  echo "Comparisons come from the same run. Start-up figures are noisy on a two-core machine:"
  echo "the ratio to the bare window is the figure to watch."
  echo
  echo "| figure | measured | target | compared with | met |"
  echo "|---|---|---|---|---|"
  awk '
    /^#/ || NF != 2 { next }
    { v[$1] = $2; order[n++] = $1 }
    function row(name, target, compare, ok) {
      printf "| `%s` | %s | %s | %s | %s |\n", name, v[name], target, compare, ok ? "yes" : "**no**"
    }
    END {
      split("0 5 15 30", gaps, " ")
      for (g = 1; g <= 4; ++g) {
        name = "dispatch_gap" gaps[g] "_p99_ms"
        row(name, "< 1", sprintf("median %s", v["dispatch_gap" gaps[g] "_median_ms"]), v[name] < 1)
      }
      row("block8_wire_ms", "<= 1.2 x 100 = 120", sprintf("unit answering at once `block8_instant_ms` %s", v["block8_instant_ms"]), v["block8_wire_ms"] <= 120)
      row("recall8_wire_ms", "<= 1.2 x 100 = 120", sprintf("`block8_wire_ms` %s; unit answering at once `recall8_instant_ms` %s", v["block8_wire_ms"], v["recall8_instant_ms"]), v["recall8_wire_ms"] <= 120)
      row("reconnect_scan_max_ms", "< 2500", sprintf("median %s", v["reconnect_scan_median_ms"]), v["reconnect_scan_max_ms"] < 2500)
      row("reconnect_hotplug_max_ms", "< 300", sprintf("median %s", v["reconnect_hotplug_median_ms"]), v["reconnect_hotplug_max_ms"] < 300)
      row("search_us", "well under 1000 (< 500)", "", v["search_us"] < 500)
      row("click_to_wire_median_ms", "< 0.2", "", v["click_to_wire_median_ms"] < 0.2)
      printf "| `click_to_wire_p99_ms` | %s | (none) | | |\n", v["click_to_wire_p99_ms"]
      row("remote_route_to_wire_median_ms", "< 1", "", v["remote_route_to_wire_median_ms"] < 1)
      row("remote_route_to_wire_p99_ms", "< 5", "", v["remote_route_to_wire_p99_ms"] < 5)
      row("fanout_median_ms", "< 5", "16 clients", v["fanout_median_ms"] < 5)
      row("fanout_p99_ms", "< 5", "16 clients", v["fanout_p99_ms"] < 5)
      row("route_ack_grid_p99_ms", sprintf("<= 2 x headless = %.3f", 2 * v["route_ack_headless_p99_ms"]),
          sprintf("16 clients routing; headless `route_ack_headless_p99_ms` %s (%sx); medians %s and %s",
                  v["route_ack_headless_p99_ms"], v["route_ack_grid_to_headless_p99_ratio"],
                  v["route_ack_grid_median_ms"], v["route_ack_headless_median_ms"]),
          v["route_ack_grid_p99_ms"] <= 2 * v["route_ack_headless_p99_ms"])
      row("swp08_connected_p99_ms", "< 5", sprintf("16 SW-P-08 clients; median %s", v["swp08_connected_median_ms"]), v["swp08_connected_p99_ms"] < 5)
      row("tsl_route_to_datagram_p99_ms", "< 5", sprintf("16 text clients routing in turn, v5.0 over UDP; median %s", v["tsl_route_to_datagram_median_ms"]), v["tsl_route_to_datagram_p99_ms"] < 5)
      row("presets_4mib_load_ms", "< 200", sprintf("a %s-byte presets file of %s presets; JSON parse alone %s", v["presets_file_bytes"], v["presets_file_presets"], v["presets_4mib_json_ms"]), v["presets_4mib_load_ms"] < 200)
      row("startup_ms", sprintf("<= 1.3 x bare = %.1f", 1.3 * v["bare_startup_ms"]),
          sprintf("bare window `bare_startup_ms` %s (%.2fx)", v["bare_startup_ms"], v["startup_ms"] / v["bare_startup_ms"]),
          v["startup_ms"] <= 1.3 * v["bare_startup_ms"])
      row("peak_rss_mb", sprintf("<= bare + 5 = %.1f", v["bare_peak_rss_mb"] + 5),
          sprintf("bare window `bare_peak_rss_mb` %s (+%.1f MB)", v["bare_peak_rss_mb"], v["peak_rss_mb"] - v["bare_peak_rss_mb"]),
          v["peak_rss_mb"] <= v["bare_peak_rss_mb"] + 5)
      row("startup_ms_2x", sprintf("<= 1.3 x bare = %.1f", 1.3 * v["bare_startup_ms_2x"]),
          sprintf("bare window at 2x `bare_startup_ms_2x` %s (%.2fx)", v["bare_startup_ms_2x"], v["startup_ms_2x"] / v["bare_startup_ms_2x"]),
          v["startup_ms_2x"] <= 1.3 * v["bare_startup_ms_2x"])
      row("peak_rss_mb_2x", sprintf("<= bare + 5 = %.1f", v["bare_peak_rss_mb_2x"] + 5),
          sprintf("bare window at 2x `bare_peak_rss_mb_2x` %s (+%.1f MB)", v["bare_peak_rss_mb_2x"], v["peak_rss_mb_2x"] - v["bare_peak_rss_mb_2x"]),
          v["peak_rss_mb_2x"] <= v["bare_peak_rss_mb_2x"] + 5)
      for (s = 1; s <= 2; ++s) {
        sfx = s == 1 ? "" : "_2x"
        at = s == 1 ? "" : " at 2x"
        row("corvane_startup_ms" sfx, sprintf("<= 1.3 x bare = %.1f", 1.3 * v["bare_startup_ms" sfx]),
            sprintf("bare window%s `bare_startup_ms%s` %s (%.2fx)", at, sfx, v["bare_startup_ms" sfx], v["corvane_startup_ms" sfx] / v["bare_startup_ms" sfx]),
            v["corvane_startup_ms" sfx] <= 1.3 * v["bare_startup_ms" sfx])
        row("corvane_peak_rss_mb" sfx, sprintf("<= bare + 5 = %.1f", v["bare_peak_rss_mb" sfx] + 5),
            sprintf("bare window%s `bare_peak_rss_mb%s` %s (+%.1f MB)", at, sfx, v["bare_peak_rss_mb" sfx], v["corvane_peak_rss_mb" sfx] - v["bare_peak_rss_mb" sfx]),
            v["corvane_peak_rss_mb" sfx] <= v["bare_peak_rss_mb" sfx] + 5)
      }
      row("tick_repaint_px", "<= 2304 (16 LEDs of 12 x 12)", "", v["tick_repaint_px"] <= 2304)
      row("deb_installed_size_kib", "<= 4096 (4 MiB)", "both programs, icons, manual pages", v["deb_installed_size_kib"] <= 4096)
      row("screenshot_differing_px_1x", "0", "docs/panel.png", v["screenshot_differing_px_1x"] == 0)
      row("screenshot_differing_px_2x", "0", "docs/panel@2x.png", v["screenshot_differing_px_2x"] == 0)
      demo = v["demo_idle_wakeups_per_s"]
      row("idle_wakeups_per_s", sprintf("<= demo = %.1f", demo),
          sprintf("corvane-demo `demo_idle_wakeups_per_s` %s (%.2fx); libftdi1 `ftdi_idle_wakeups_per_s` %s",
                  demo, v["idle_wakeups_per_s"] / demo, v["ftdi_idle_wakeups_per_s"]),
          v["idle_wakeups_per_s"] <= demo)
      row("idle_threads", sprintf("<= demo = %s", v["demo_idle_threads"]),
          sprintf("corvane-demo `demo_idle_threads` %s; libftdi1 `ftdi_idle_threads` %s", v["demo_idle_threads"], v["ftdi_idle_threads"]),
          v["idle_threads"] <= v["demo_idle_threads"])
      printf "| `idle_cpu_pct` | %s | (none) | corvane-demo `demo_idle_cpu_pct` %s; libftdi1 `ftdi_idle_cpu_pct` %s | |\n",
          v["idle_cpu_pct"], v["demo_idle_cpu_pct"], v["ftdi_idle_cpu_pct"]
      for (i = 0; i < n; ++i) {
        name = order[i]
        if (name ~ /^artwork_/)
          printf "| `%s` | %s | (none) | | |\n", name, v[name]
      }
    }' "$raw"
  echo
  echo "What each figure measures is described at the top of its benchmark's source"
  echo "(\`bench/bench_link.cpp\`, \`bench/bench_recall.cpp\`, \`bench/bench_click.cpp\`, \`bench/bench_remote.cpp\`, \`bench/bench_remote_grid.cpp\`, \`bench/bench_artwork.cpp\`, \`bench/bench_panel.cpp\`, \`bench/bench_idle.cpp\`)."
  echo "The \`artwork_\` figures carry no target: they show what drawing the panel picture at"
  echo "start-up would cost against taking (decompressing) the one rendered at build time, and"
  echo "the shipped pictures' pixels against what their files in share/corvane take, compressed."
  echo "\`deb_installed_size_kib\` is the package's Installed-Size; \`screenshot_differing_px_\`"
  echo "counts the pixels of a screenshot of the demo taken now (\`scripts/screenshot-demo.sh\`)"
  echo "that differ from the one in docs/ (\`compare -metric AE\`). The run's own notes:"
  echo
  echo '```'
  grep '^#' "$raw" || true
  echo '```'
  if [ -n "$kept" ]; then
    echo
    echo "$kept"
  fi
} > "$out"
echo "wrote $out" >&2
cat "$out"
