#!/usr/bin/env python3
# The editor's added cost against its floor in instruction counts, which the
# load of a shared machine does not disturb as it disturbs times. Runs the
# process benchmark (a Release build) under callgrind three times:
#
#   BM_EqEditor/0 and /1: instructions per eq_process_block call, editor
#       closed and open; the difference is the added cost per block.
#   BM_AnalysisFloor: the floor per block, from the per-call counts of its
#       peak kernel and its 4096-point real transform: four peaks per
#       512-frame block and four transforms per 4800 frames.
#
# Every block of a run is counted, warm-up included, so a longer run
# (second argument, seconds of benchmark time; the default 0.05) spreads the
# one-off work of the first analyses thinner.
#
# usage: editor_cost.py <equalizer_process_bench> [min_time]
import re
import subprocess
import sys
import tempfile

BENCH = sys.argv[1]
MIN_TIME = sys.argv[2] if len(sys.argv) > 2 else '0.05'
FRAMES, INTERVAL = 512, 4800


def profile(bench_filter, directory):
    out = f'{directory}/callgrind.out'
    subprocess.run(['valgrind', '--tool=callgrind', f'--callgrind-out-file={out}', BENCH,
                    f'--benchmark_filter={bench_filter}', f'--benchmark_min_time={MIN_TIME}'],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return subprocess.run(['callgrind_annotate', '--inclusive=yes', '--tree=caller', '--threshold=100', out],
                          capture_output=True, text=True, check=True).stdout


def cost(annotation, pattern):
    """Inclusive instructions and calls of the first function matching pattern."""
    lines = annotation.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r'\s*([\d,]+) \([^)]*\)\s+\*\s+(.*)', line)
        if not m or not re.search(pattern, m.group(2)):
            continue
        calls = 0
        j = i - 1
        while j >= 0 and '<' in lines[j]:  # its callers, each with a call count
            c = re.search(r'\(([\d,]+)x\)', lines[j])
            if c:
                calls += int(c.group(1).replace(',', ''))
            j -= 1
        return int(m.group(1).replace(',', '')), calls
    sys.exit(f'no function matches {pattern}')


with tempfile.TemporaryDirectory() as tmp:
    closed_ir, closed_calls = cost(profile('BM_EqEditor/0/', tmp), r'eq_process_block\(')
    open_ir, open_calls = cost(profile('BM_EqEditor/1/', tmp), r'eq_process_block\(')
    floor = profile('BM_AnalysisFloor', tmp)
    peak_ir, peak_calls = cost(floor, r'orvane::dsp::peak_abs\(')
    fft_ir, fft_calls = cost(floor, r'fftwf_execute')

closed = closed_ir / closed_calls
opened = open_ir / open_calls
added = opened - closed
floor_per_block = 4 * peak_ir / peak_calls + 4 * (fft_ir / fft_calls) * FRAMES / INTERVAL
print(f'editor closed {closed:,.0f} and open {opened:,.0f} instructions per block: added {added:,.0f}')
print(f'floor {floor_per_block:,.0f} per block (peak kernel {peak_ir / peak_calls:,.0f}, '
      f'real transform {fft_ir / fft_calls:,.0f} per call)')
print(f'added / floor = {added / floor_per_block:.3f}')
