# A small operating-system scheduler simulation: tasks of several kinds exchange message
# packets through queues; a scheduler picks the highest-priority runnable task, tasks block
# on empty queues and are woken by new packets. Many small objects and method calls.
IDLE, WORKER, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = range(6)
WORK, IO = 0, 1


class Packet:
    __slots__ = ("link", "dest", "kind", "datum", "data")

    def __init__(self, link, dest, kind):
        self.link = link
        self.dest = dest
        self.kind = kind
        self.datum = 0
        self.data = [0, 0, 0, 0]

    def append_to(self, queue):
        self.link = None
        if queue is None:
            return self
        p = queue
        while p.link is not None:
            p = p.link
        p.link = self
        return queue


class Task:
    def __init__(self, sched, ident, priority, queue):
        self.sched = sched
        self.ident = ident
        self.priority = priority
        self.queue = queue
        self.waiting = queue is None
        self.held = False
        self.runs = 0
        sched.add(self)

    def runnable(self):
        return not self.held and (not self.waiting or self.queue is not None)

    def take(self):
        p = self.queue
        if p is None:
            return None
        self.queue = p.link
        return p

    def deliver(self, packet):
        self.queue = packet.append_to(self.queue)
        self.waiting = False

    def step(self):
        self.runs += 1
        packet = self.take()
        if packet is None:
            self.waiting = True
            return None
        return self.work(packet)


class Idler(Task):
    def __init__(self, sched, ident, count):
        Task.__init__(self, sched, ident, 0, None)
        self.seed = 1
        self.count = count
        self.waiting = False

    def step(self):
        self.runs += 1
        self.count -= 1
        if self.count == 0:
            self.sched.stop()
            return None
        if self.seed & 1:
            self.seed = (self.seed >> 1) ^ 0xD008
            return self.sched.release(DEVICE_A)
        self.seed >>= 1
        return self.sched.release(DEVICE_B)


class Worker(Task):
    def __init__(self, sched, ident, queue):
        Task.__init__(self, sched, ident, 1000, queue)
        self.target = HANDLER_A
        self.letter = 0

    def work(self, packet):
        self.target = HANDLER_B if self.target == HANDLER_A else HANDLER_A
        packet.datum = 0
        for i in range(4):
            self.letter = self.letter % 26 + 1
            packet.data[i] = self.letter
        return self.sched.send(packet, self.target)


class Handler(Task):
    def __init__(self, sched, ident, queue, device):
        Task.__init__(self, sched, ident, 2000 + ident, queue)
        self.device = device
        self.work_queue = None
        self.device_queue = None

    def take(self):
        p = self.queue
        while p is not None:
            self.queue = p.link
            if p.kind == WORK:
                self.work_queue = p.append_to(self.work_queue)
            else:
                self.device_queue = p.append_to(self.device_queue)
            p = self.queue
        if self.work_queue is None or self.device_queue is None:
            return None
        return self.work_queue

    def work(self, work):
        count = work.datum
        if count >= 4:
            self.work_queue = work.link
            return self.sched.send(work, WORKER)
        dev = self.device_queue
        self.device_queue = dev.link
        dev.datum = work.data[count]
        work.datum = count + 1
        return self.sched.send(dev, self.device)


class Device(Task):
    def __init__(self, sched, ident, handler):
        Task.__init__(self, sched, ident, 4000 + ident, None)
        self.handler = handler
        self.pending = None
        self.done = 0

    def take(self):
        p = self.queue
        if p is not None:
            self.queue = p.link
        return p

    def step(self):
        self.runs += 1
        packet = self.take()
        if packet is None:
            if self.pending is None:
                self.waiting = True
                return None
            p, self.pending = self.pending, None
            self.done += p.datum
            return self.sched.send(p, self.handler)
        self.pending = packet
        return self.sched.hold(self)


class Scheduler:
    def __init__(self):
        self.tasks = {}
        self.order = []
        self.sent = 0
        self.running = True

    def add(self, task):
        self.tasks[task.ident] = task
        self.order.append(task)
        self.order.sort(key=lambda t: -t.priority)

    def send(self, packet, dest):
        self.sent += 1
        target = self.tasks[dest]
        packet.dest = dest
        target.deliver(packet)
        return target

    def release(self, ident):
        task = self.tasks[ident]
        task.held = False
        return task

    def hold(self, task):
        task.held = True
        return None

    def stop(self):
        self.running = False

    def run(self):
        steps = 0
        while self.running:
            for task in self.order:
                if task.runnable():
                    break
            else:
                break
            steps += 1
            task.step()
        return steps


def packets(dest, kind, n):
    q = None
    for _ in range(n):
        q = Packet(q, dest, kind)
    return q


def run(count):
    s = Scheduler()
    Idler(s, IDLE, count)
    Worker(s, WORKER, packets(WORKER, WORK, 2))
    Handler(s, HANDLER_A, packets(HANDLER_A, IO, 3), DEVICE_A)
    Handler(s, HANDLER_B, packets(HANDLER_B, IO, 3), DEVICE_B)
    a = Device(s, DEVICE_A, HANDLER_A)
    b = Device(s, DEVICE_B, HANDLER_B)
    steps = s.run()
    return steps, s.sent, a.done + b.done, sorted((t.ident, t.runs) for t in s.order)


for _ in range(4):
    r = run(20000)
print(r)
assert r == (126286, 44286, 239064, [(0, 20000), (1, 8859), (2, 22143), (3, 22145), (4, 26568), (5, 26571)]), r
