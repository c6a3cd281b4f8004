"""No global symbol of the program shares its name with one that a library
it links defines: such a name is bound to one of the two for both, and a
call into the library can land in our data (a setting once named like a
curses function crashed the program on the first bell).

usage: link_names_test.py PROGRAM
"""
import re
import subprocess
import sys

PROGRAM = sys.argv[1]
# What every executable defines for the C runtime.
RUNTIME = {"_start", "main", "_init", "_fini", "_edata", "_end", "__bss_start", "__data_start",
           "data_start", "__dso_handle", "_IO_stdin_used", "__TMC_END__", "__libc_csu_init",
           "__libc_csu_fini", "__gmon_start__"}


def defined(args, lib=False):
    out = subprocess.run(["nm", *args], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # name@VERSION in the program is a library's own (a copy relocation)
        if len(parts) >= 3 and parts[1] in "BDRTGSV" and (lib or "@" not in parts[2]):
            names.add(parts[2].split("@")[0])
    return names


ours = defined(["-g", "--defined-only", PROGRAM]) - RUNTIME
libs = re.findall(r"=> (/\S+)", subprocess.run(["ldd", PROGRAM], capture_output=True,
                                                text=True, check=True).stdout)
clashes = {}
for lib in libs:
    for name in ours & defined(["-D", "--defined-only", lib], lib=True):
        clashes.setdefault(name, []).append(lib)
for name, where in sorted(clashes.items()):
    print(f"FAIL {name} is also defined by {', '.join(where)}")
print(f"{len(ours)} global names of the program checked against {len(libs)} libraries")
print(f"{0 if clashes else 1} passed, {1 if clashes else 0} failed")
sys.exit(1 if clashes else 0)
