# Method calls and attribute access on instances of small classes.
class Vector:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def add(self, other):
        return Vector(self.x + other.x, self.y + other.y)

    def dot(self, other):
        return self.x * other.x + self.y * other.y

    def scaled(self, k):
        return Vector(self.x * k, self.y * k)


class Particle:
    def __init__(self, i):
        self.pos = Vector(i, -i)
        self.vel = Vector(1, 2)
        self.steps = 0

    def step(self):
        self.pos = self.pos.add(self.vel)
        self.steps += 1
        return self.pos.dot(self.vel)


def run(n, rounds):
    particles = [Particle(i) for i in range(n)]
    total = 0
    for _ in range(rounds):
        for p in particles:
            total += p.step()
        total %= 1000003
    return total, particles[0].steps, particles[-1].pos.scaled(2).x


result = run(100, 15000)
print(result)
assert result == (331463, 15000, 30198), result
