# Medians of `/usr/bin/time -f "TOOL %e %U %S"` lines, ours beside a peer's.
#
#   /usr/bin/python3 bench/time_ratio.py TIMES LABEL OURS PEER
import statistics
import sys

times, label, ours, peer = sys.argv[1:5]
rows = [line.split() for line in open(times) if line.strip()]
med = lambda tool, f: statistics.median(f(r) for r in rows if r[0] == tool)
wall = {t: med(t, lambda r: float(r[1])) for t in (ours, peer)}
cpu = {t: med(t, lambda r: float(r[2]) + float(r[3])) for t in (ours, peer)}
print(f"   {label:9s} {ours} wall {wall[ours]:.3f} s cpu {cpu[ours]:.2f} s | "
      f"{peer} wall {wall[peer]:.3f} s cpu {cpu[peer]:.2f} s | "
      f"ratio wall {wall[ours] / wall[peer]:.2f}, cpu {cpu[ours] / cpu[peer]:.2f}")
