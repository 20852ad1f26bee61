# A discrete-event simulation of a small workshop: jobs arrive, wait in priority queues,
# are served by machines that sometimes break down, and leave. A binary heap orders the
# events by (time, sequence number); a seeded linear congruential generator keeps every run
# the same. All times are integer ticks so the numbers do not depend on float precision.
# One repair crew fixes broken machines in the order they broke (a FIFO queue), and the last
# few completions are kept as records in a bounded queue.
from collections import deque, namedtuple

Completion = namedtuple("Completion", "ident machine priority wait turnaround")


class Random:
    """Park-Miller minimal standard generator."""

    def __init__(self, seed):
        self.state = seed % 2147483647 or 1

    def next(self):
        self.state = self.state * 48271 % 2147483647
        return self.state

    def randint(self, lo, hi):
        return lo + self.next() % (hi - lo + 1)

    def choice(self, seq):
        return seq[self.next() % len(seq)]

    def chance(self, percent):
        return self.next() % 100 < percent


class Heap:
    """A min-heap of comparable items."""

    def __init__(self):
        self.items = []

    def __len__(self):
        return len(self.items)

    def __bool__(self):
        return bool(self.items)

    def push(self, item):
        items = self.items
        items.append(item)
        i = len(items) - 1
        while i > 0:
            parent = (i - 1) // 2
            if items[i] < items[parent]:
                items[i], items[parent] = items[parent], items[i]
                i = parent
            else:
                break

    def pop(self):
        items = self.items
        if not items:
            raise IndexError("pop from an empty heap")
        top = items[0]
        last = items.pop()
        if items:
            items[0] = last
            i = 0
            n = len(items)
            while True:
                left = 2 * i + 1
                right = left + 1
                smallest = i
                if left < n and items[left] < items[smallest]:
                    smallest = left
                if right < n and items[right] < items[smallest]:
                    smallest = right
                if smallest == i:
                    break
                items[i], items[smallest] = items[smallest], items[i]
                i = smallest
        return top

    def peek(self):
        return self.items[0]


class Event:
    __slots__ = ("time", "seq", "kind", "data")
    counter = 0

    def __init__(self, time, kind, data=None):
        Event.counter += 1
        self.time = time
        self.seq = Event.counter
        self.kind = kind
        self.data = data

    def __lt__(self, other):
        return (self.time, self.seq) < (other.time, other.seq)

    def __repr__(self):
        return "Event(%d, %s)" % (self.time, self.kind)


class Job:
    def __init__(self, ident, priority, work, arrived):
        self.ident = ident
        self.priority = priority
        self.work = work
        self.arrived = arrived
        self.started = None
        self.finished = None
        self.machine = None

    @property
    def wait(self):
        return self.started - self.arrived

    def __lt__(self, other):
        # lower priority number first, then first come first served
        return (self.priority, self.arrived, self.ident) < (other.priority, other.arrived, other.ident)


class Machine:
    def __init__(self, name, speed):
        self.name = name
        self.speed = speed
        self.job = None
        self.broken = False
        self.busy_ticks = 0
        self.done = 0
        self.breakdowns = 0

    def service_time(self, job):
        return (job.work * 100 + self.speed - 1) // self.speed


class Stats:
    def __init__(self):
        self.waits = []
        self.turnarounds = []
        self.by_priority = {}
        self.recent = deque((), 4)

    def record(self, job):
        self.recent.append(Completion(job.ident, job.machine, job.priority, job.wait, job.finished - job.arrived))
        self.waits.append(job.wait)
        self.turnarounds.append(job.finished - job.arrived)
        bucket = self.by_priority.setdefault(job.priority, [])
        bucket.append(job.wait)

    @staticmethod
    def summary(values):
        if not values:
            return "n=0"
        ordered = sorted(values)
        n = len(ordered)
        total = sum(ordered)
        median = ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) // 2
        return "n=%d mean=%d.%02d median=%d max=%d" % (n, total // n, total * 100 // n % 100, median, ordered[-1])


class Simulation:
    def __init__(self, seed, machines, horizon):
        self.rng = Random(seed)
        self.events = Heap()
        self.machines = machines
        self.queue = Heap()
        self.now = 0
        self.horizon = horizon
        self.stats = Stats()
        self.jobs = []
        self.trace = []
        self.crew_busy = False
        self.repair_queue = deque()
        self.longest_repair_queue = 0
        self.handlers = {
            "arrive": self.on_arrive,
            "finish": self.on_finish,
            "break": self.on_break,
            "repair": self.on_repair,
        }

    def schedule(self, delay, kind, data=None):
        self.events.push(Event(self.now + delay, kind, data))

    def log(self, text):
        if len(self.trace) < 40:
            self.trace.append("%5d  %s" % (self.now, text))

    def idle_machine(self):
        best = None
        for m in self.machines:
            if m.job is None and not m.broken:
                if best is None or m.speed > best.speed:
                    best = m
        return best

    def dispatch(self):
        while self.queue:
            m = self.idle_machine()
            if m is None:
                return
            job = self.queue.pop()
            job.started = self.now
            job.machine = m.name
            m.job = job
            t = m.service_time(job)
            m.busy_ticks += t
            self.schedule(t, "finish", (m, job))
            self.log("start job %d (p%d) on %s for %d" % (job.ident, job.priority, m.name, t))

    def on_arrive(self, _):
        ident = len(self.jobs) + 1
        job = Job(ident, self.rng.choice([1, 2, 2, 3, 3, 3]), self.rng.randint(5, 40), self.now)
        self.jobs.append(job)
        self.queue.push(job)
        self.log("arrive job %d (p%d, work %d)" % (ident, job.priority, job.work))
        if self.now < self.horizon:
            self.schedule(self.rng.randint(1, 12), "arrive")
        self.dispatch()

    def on_finish(self, data):
        m, job = data
        if m.job is not job:
            return  # the machine broke down and the job was requeued
        job.finished = self.now
        m.job = None
        m.done += 1
        self.stats.record(job)
        self.log("finish job %d on %s" % (job.ident, m.name))
        if self.rng.chance(8):
            self.schedule(0, "break", m)
        self.dispatch()

    def on_break(self, m):
        if m.broken:
            return
        m.broken = True
        m.breakdowns += 1
        if m.job is not None:
            job = m.job
            m.job = None
            job.started = None
            job.machine = None
            self.queue.push(job)
            self.log("%s broke down, job %d requeued" % (m.name, job.ident))
        else:
            self.log("%s broke down" % m.name)
        if self.crew_busy:
            self.repair_queue.append(m)
            self.longest_repair_queue = max(self.longest_repair_queue, len(self.repair_queue))
            self.log("%s waits for the crew (%d waiting)" % (m.name, len(self.repair_queue)))
        else:
            self.crew_busy = True
            self.schedule(self.rng.randint(20, 60), "repair", m)

    def on_repair(self, m):
        m.broken = False
        self.log("%s repaired" % m.name)
        if self.repair_queue:
            self.schedule(self.rng.randint(20, 60), "repair", self.repair_queue.popleft())
        else:
            self.crew_busy = False
        self.dispatch()

    def run(self):
        self.schedule(0, "arrive")
        for m in self.machines:
            self.schedule(self.rng.randint(50, 400), "break", m)
        processed = 0
        while self.events:
            event = self.events.pop()
            if event.time < self.now:
                raise RuntimeError("time went backwards")
            self.now = event.time
            self.handlers[event.kind](event.data)
            processed += 1
        return processed


def heap_self_test(rng):
    h = Heap()
    values = [rng.randint(0, 999) for _ in range(200)]
    for v in values:
        h.push(v)
    out = []
    while h:
        out.append(h.pop())
    assert out == sorted(values), "heap order"
    try:
        h.pop()
    except IndexError as e:
        print("empty heap:", e)
    return out[:5], out[-5:]


def main():
    rng = Random(2024)
    print("heap test", heap_self_test(rng))
    print("random", [Random(7).randint(1, 6) for _ in range(3)], [rng.randint(1, 6) for _ in range(8)])
    machines = [Machine("lathe", 100), Machine("mill", 80), Machine("press", 125)]
    sim = Simulation(seed=12345, machines=machines, horizon=2000)
    processed = sim.run()
    print("\n".join(sim.trace))
    print("events processed:", processed, "final time:", sim.now)
    print("jobs:", len(sim.jobs), "finished:", sum(1 for j in sim.jobs if j.finished is not None))
    print("wait        ", Stats.summary(sim.stats.waits))
    print("turnaround  ", Stats.summary(sim.stats.turnarounds))
    for priority in sorted(sim.stats.by_priority):
        print("priority %d  " % priority, Stats.summary(sim.stats.by_priority[priority]))
    for m in machines:
        utilisation = m.busy_ticks * 1000 // sim.now
        print("%-6s done=%3d breakdowns=%d busy=%d.%d%%" % (m.name, m.done, m.breakdowns, utilisation // 10,
                                                           utilisation % 10))
    longest = max(sim.jobs, key=lambda j: (j.finished - j.arrived, -j.ident))
    print("slowest job:", longest.ident, "priority", longest.priority, "on", longest.machine,
          "took", longest.finished - longest.arrived)
    per_machine = {}
    for j in sim.jobs:
        per_machine[j.machine] = per_machine.get(j.machine, 0) + j.work
    print(sorted(per_machine.items()))
    first_ten = [(j.ident, j.machine[0], j.wait) for j in sorted(sim.jobs, key=lambda j: j.ident)[:10]]
    print(first_ten)
    print("longest wait for the repair crew:", sim.longest_repair_queue, "machines; still waiting:",
          [m.name for m in sim.repair_queue])
    recent = sim.stats.recent
    print("last completions (%d kept of %d):" % (len(recent), recent.maxlen))
    for c in recent:
        print("  ", c)
    slowest = max(recent, key=lambda c: c.turnaround)
    print("slowest recent:", sorted(slowest._asdict().items()), slowest._replace(wait=0))
    by_machine = {}
    for c in recent:
        by_machine.setdefault(c.machine, []).append(c.ident)
    print(sorted(by_machine.items()), Completion._fields)


main()
