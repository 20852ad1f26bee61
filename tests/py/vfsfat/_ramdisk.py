# Block devices in memory for the VfsFat tests: the ioctl protocol, the old sync/count
# protocol, and a device that fails or raises on request.
class RAMDisk:
    def __init__(self, blocks, block_size=512):
        self.block_size = block_size
        self.data = bytearray(blocks * block_size)
        self.fail = None  # None, 'false' (report failure) or 'raise'
        self.writes = 0

    def readblocks(self, n, buf):
        if self.fail == 'false':
            return False
        if self.fail == 'raise':
            raise KeyError('device gone')
        start = n * self.block_size
        buf[:] = self.data[start:start + len(buf)]

    def writeblocks(self, n, buf):
        if self.fail == 'false':
            return False
        self.writes += 1
        start = n * self.block_size
        self.data[start:start + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // self.block_size
        if op == 5:
            return self.block_size
        return 0 if op == 1 else None


class OldDisk:
    # Only readblocks, writeblocks, sync and count.
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.synced = 0

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf

    def sync(self):
        self.synced += 1

    def count(self):
        return len(self.data) // 512


class ReadOnlyDisk(RAMDisk):
    writeblocks = None
