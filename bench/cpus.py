"""Pinning the whole test world to a few processors, as on a machine that has
only those: a cpuset control group when the kernel offers one (threads cannot
leave it: Mesa's shader-cache threads widen their own affinity to every
processor), else the scheduler affinity of the driver, which every program
and its children inherit."""

import os

CGROUP_V1 = "/sys/fs/cgroup/cpuset"
CGROUP_V2 = "/sys/fs/cgroup"


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


def _cpuset_parent():
    if os.path.exists(os.path.join(CGROUP_V1, "cpuset.cpus")):
        return CGROUP_V1, "cpuset.mems"
    try:
        with open(os.path.join(CGROUP_V2, "cgroup.controllers")) as f:
            if "cpuset" in f.read().split():
                return CGROUP_V2, "cpuset.mems"
    except OSError:
        pass
    return None, None


class Pinned:
    """Pins this process (and so everything it starts afterwards) to cpus;
    undo() moves it back and removes the group."""

    def __init__(self, cpus):
        self.cpus = sorted(cpus)
        self.group = None
        self.parent = None
        self.how = "scheduler affinity (threads may widen it)"
        parent, mems_name = _cpuset_parent()
        if parent:
            group = os.path.join(parent, f"tallowmere-bench-{os.getpid()}")
            try:
                os.mkdir(group)
                with open(os.path.join(parent, mems_name)) as f:
                    mems = f.read().strip() or "0"
                _write(os.path.join(group, "cpuset.cpus"), ",".join(map(str, self.cpus)))
                _write(os.path.join(group, mems_name), mems)
                _write(os.path.join(group, "cgroup.procs"), str(os.getpid()))
                self.group, self.parent = group, parent
                self.how = "a cpuset control group"
            except OSError:
                try:
                    os.rmdir(group)
                except OSError:
                    pass
        os.sched_setaffinity(0, self.cpus)

    def undo(self):
        if self.group:
            try:
                _write(os.path.join(self.parent, "cgroup.procs"), str(os.getpid()))
                os.rmdir(self.group)
            except OSError:
                pass
            self.group = None
