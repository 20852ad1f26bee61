# A small text adventure: a world of rooms, items and doors, a command parser with
# synonyms, articles and prepositions, and a scripted session that exercises it.


class ParseError(Exception):
    pass


class GameOver(Exception):
    def __init__(self, won, message):
        super().__init__(message)
        self.won = won


class Item:
    def __init__(self, name, description, portable=True, aliases=()):
        self.name = name
        self.description = description
        self.portable = portable
        self.aliases = set(aliases)
        self.aliases.add(name)

    def matches(self, word):
        return word in self.aliases

    def __repr__(self):
        return "Item(%r)" % self.name


class Container(Item):
    def __init__(self, name, description, aliases=(), locked_by=None):
        super().__init__(name, description, portable=False, aliases=aliases)
        self.contents = []
        self.open = False
        self.locked_by = locked_by

    def describe(self):
        if not self.open:
            return self.description + " It is closed."
        if not self.contents:
            return self.description + " It is empty."
        names = ", ".join(item.name for item in self.contents)
        return self.description + " Inside you see: " + names + "."


class Room:
    def __init__(self, key, title, description):
        self.key = key
        self.title = title
        self.description = description
        self.exits = {}
        self.items = []
        self.dark = False
        self.visits = 0

    def connect(self, direction, other, door=None):
        self.exits[direction] = (other, door)

    def find(self, word):
        for item in self.items:
            if item.matches(word):
                return item
            if isinstance(item, Container) and item.open:
                for inner in item.contents:
                    if inner.matches(word):
                        return inner
        return None


class Door:
    def __init__(self, name, key_name):
        self.name = name
        self.key_name = key_name
        self.locked = True


DIRECTIONS = {
    "n": "north", "s": "south", "e": "east", "w": "west", "u": "up", "d": "down",
    "north": "north", "south": "south", "east": "east", "west": "west", "up": "up", "down": "down",
}

VERBS = {
    "go": "go", "walk": "go", "move": "go",
    "take": "take", "get": "take", "grab": "take", "pick": "take",
    "drop": "drop", "leave": "drop",
    "look": "look", "l": "look", "examine": "examine", "x": "examine", "inspect": "examine",
    "inventory": "inventory", "i": "inventory", "inv": "inventory",
    "open": "open", "close": "close", "shut": "close",
    "unlock": "unlock", "put": "put", "place": "put",
    "light": "light", "read": "read", "score": "score", "quit": "quit",
}

ARTICLES = {"the", "a", "an", "some"}
PREPOSITIONS = {"in", "into", "on", "with", "at", "inside", "up"}


def tokens(line):
    """Yields the lower-cased words of a command, dropping punctuation and articles."""
    word = []
    for ch in line.lower() + " ":
        if ch.isalpha() or ch.isdigit():
            word.append(ch)
        elif word:
            w = "".join(word)
            word = []
            if w not in ARTICLES:
                yield w


class Command:
    def __init__(self, verb, obj=None, prep=None, target=None):
        self.verb = verb
        self.obj = obj
        self.prep = prep
        self.target = target

    def __repr__(self):
        parts = [self.verb]
        if self.obj:
            parts.append(self.obj)
        if self.prep:
            parts.append(self.prep)
        if self.target:
            parts.append(self.target)
        return "<" + " ".join(parts) + ">"


def parse(line):
    words = list(tokens(line))
    if not words:
        raise ParseError("Say something.")
    first = words[0]
    if first in DIRECTIONS and len(words) == 1:
        return Command("go", DIRECTIONS[first])
    if first not in VERBS:
        raise ParseError("I don't know the verb '%s'." % first)
    verb = VERBS[first]
    rest = words[1:]
    if verb == "take" and rest and rest[0] == "up":
        rest = rest[1:]
    if verb == "look" and rest and rest[0] in ("at", "in"):
        verb = "examine"
        rest = rest[1:]
    if verb == "go":
        if not rest:
            raise ParseError("Go where?")
        if rest[0] not in DIRECTIONS:
            raise ParseError("'%s' is not a direction." % rest[0])
        return Command("go", DIRECTIONS[rest[0]])
    obj, prep, target = [], None, []
    for w in rest:
        if w in PREPOSITIONS and prep is None and obj:
            prep = w
        elif prep is None:
            obj.append(w)
        else:
            target.append(w)
    obj = " ".join(obj) or None
    target = " ".join(target) or None
    if prep and not target:
        raise ParseError("%s %s what?" % (verb[0].upper() + verb[1:], prep))
    return Command(verb, obj, prep, target)


class Game:
    def __init__(self):
        self.rooms = {}
        self.inventory = []
        self.moves = 0
        self.score = 0
        self.lamp_lit = False
        self.log = []
        self.build()
        self.here = self.rooms["hall"]
        self.handlers = {name[3:]: getattr(self, name) for name in dir(self) if name.startswith("do_")}

    def build(self):
        def room(key, title, text):
            r = Room(key, title, text)
            self.rooms[key] = r
            return r

        hall = room("hall", "Great Hall", "A draughty hall with a staircase going up.")
        study = room("study", "Study", "Shelves of mouldy books line the walls.")
        cellar = room("cellar", "Cellar", "Cold stone and the smell of old wine.")
        attic = room("attic", "Attic", "Dusty beams under a sloping roof.")
        vault = room("vault", "Vault", "A small vault, its walls lined with iron.")
        cellar.dark = True
        iron_door = Door("iron door", "brass key")
        hall.connect("east", study)
        study.connect("west", hall)
        hall.connect("down", cellar)
        cellar.connect("up", hall)
        hall.connect("up", attic)
        attic.connect("down", hall)
        cellar.connect("north", vault, iron_door)
        vault.connect("south", cellar, iron_door)

        hall.items.append(Item("lamp", "An oil lamp with a little oil left.", aliases=["lantern"]))
        desk = Container("desk", "A heavy oak desk with one drawer.", aliases=["drawer"])
        desk.contents.append(Item("brass key", "A small brass key.", aliases=["key"]))
        study.items.append(desk)
        study.items.append(Item("note", "A note in faded ink.", aliases=["paper", "letter"]))
        attic.items.append(Item("rope", "Thirty feet of rope."))
        chest = Container("chest", "An iron-bound chest.", aliases=["box"])
        vault.items.append(chest)
        chest.contents.append(Item("crown", "A jewelled crown.", aliases=["treasure"]))
        cellar.items.append(Item("barrel", "A barrel far too heavy to lift.", portable=False))

    def say(self, text):
        self.log.append(text)
        print(text)

    def carried(self, word):
        for item in self.inventory:
            if item.matches(word):
                return item
        return None

    def visible(self, word):
        return self.carried(word) or (None if self.is_dark() else self.here.find(word))

    def is_dark(self):
        return self.here.dark and not (self.lamp_lit and self.carried("lamp"))

    def describe_room(self, brief=False):
        if self.is_dark():
            self.say("It is pitch dark. You might be eaten by something.")
            return
        self.say("== %s ==" % self.here.title)
        if not brief:
            self.say(self.here.description)
        for item in self.here.items:
            self.say("There is a %s here." % item.name)
        exits = sorted(self.here.exits)
        self.say("Exits: " + (", ".join(exits) if exits else "none"))

    # -- verbs
    def do_go(self, cmd):
        direction = cmd.obj
        if direction not in self.here.exits:
            self.say("You can't go %s from here." % direction)
            return
        target, door = self.here.exits[direction]
        if door is not None and door.locked:
            self.say("The %s is locked." % door.name)
            return
        if self.is_dark() and direction != "up":
            self.say("You stumble around in the dark and hit a wall.")
            return
        self.here = target
        target.visits += 1
        self.describe_room(brief=target.visits > 1)

    def do_look(self, cmd):
        self.describe_room()

    def do_examine(self, cmd):
        if not cmd.obj:
            self.describe_room()
            return
        item = self.visible(cmd.obj)
        if item is None:
            self.say("You see no %s here." % cmd.obj)
        elif isinstance(item, Container):
            self.say(item.describe())
        else:
            self.say(item.description)

    def do_take(self, cmd):
        if not cmd.obj:
            raise ParseError("Take what?")
        if cmd.obj == "all":
            taken = [i for i in self.here.items if i.portable]
            if not taken:
                self.say("There is nothing to take.")
            for item in taken:
                self.move_to_inventory(item)
            return
        if self.carried(cmd.obj):
            self.say("You already have it.")
            return
        item = None if self.is_dark() else self.here.find(cmd.obj)
        if item is None:
            self.say("You see no %s here." % cmd.obj)
        elif not item.portable:
            self.say("The %s is too heavy." % item.name)
        else:
            self.move_to_inventory(item)

    def move_to_inventory(self, item):
        if item in self.here.items:
            self.here.items.remove(item)
        else:
            for c in self.here.items:
                if isinstance(c, Container) and item in c.contents:
                    c.contents.remove(item)
        self.inventory.append(item)
        self.say("Taken: %s." % item.name)
        if item.name == "crown":
            self.score += 50

    def do_drop(self, cmd):
        item = self.carried(cmd.obj or "")
        if item is None:
            self.say("You aren't carrying that.")
            return
        self.inventory.remove(item)
        self.here.items.append(item)
        self.say("Dropped.")

    def do_inventory(self, cmd):
        if not self.inventory:
            self.say("You are empty-handed.")
        else:
            self.say("You carry: " + ", ".join(sorted(i.name for i in self.inventory)) + ".")

    def do_open(self, cmd):
        item = self.visible(cmd.obj or "")
        if not isinstance(item, Container):
            self.say("You can't open that.")
        elif item.open:
            self.say("It is already open.")
        else:
            item.open = True
            self.say("Opened. " + item.describe())

    def do_close(self, cmd):
        item = self.visible(cmd.obj or "")
        if not isinstance(item, Container) or not item.open:
            self.say("Nothing to close.")
        else:
            item.open = False
            self.say("Closed.")

    def do_unlock(self, cmd):
        doors = [door for _, door in self.here.exits.values() if door is not None]
        if not doors:
            self.say("There is nothing to unlock here.")
            return
        door = doors[0]
        key = self.carried(cmd.target) if cmd.target else None
        if key is None:
            self.say("You need something to unlock it with.")
        elif key.name != door.key_name:
            self.say("The %s doesn't fit." % key.name)
        elif not door.locked:
            self.say("It is already unlocked.")
        else:
            door.locked = False
            self.score += 10
            self.say("Click. The %s swings open." % door.name)

    def do_put(self, cmd):
        item = self.carried(cmd.obj or "")
        box = self.visible(cmd.target or "")
        if item is None:
            self.say("You aren't carrying that.")
        elif not isinstance(box, Container) or not box.open:
            self.say("You can't put anything there.")
        else:
            self.inventory.remove(item)
            box.contents.append(item)
            self.say("You put the %s in the %s." % (item.name, box.name))

    def do_light(self, cmd):
        if self.carried("lamp") is None:
            self.say("You have nothing to light.")
        elif self.lamp_lit:
            self.say("The lamp is already lit.")
        else:
            self.lamp_lit = True
            self.say("The lamp flickers into life.")
            if self.here.dark:
                self.describe_room()

    def do_read(self, cmd):
        item = self.visible(cmd.obj or "")
        if item is None or item.name != "note":
            self.say("There is nothing to read.")
        else:
            self.say('It says: "The key rests where the scholar sat."')

    def do_score(self, cmd):
        self.say("Score: %d in %d moves." % (self.score, self.moves))

    def do_quit(self, cmd):
        raise GameOver(False, "You give up.")

    def step(self, line):
        self.moves += 1
        cmd = parse(line)
        handler = self.handlers.get(cmd.verb)
        if handler is None:
            raise ParseError("You can't do that yet.")
        handler(cmd)
        if self.carried("crown") and self.here.key == "hall":
            raise GameOver(True, "You return to the hall with the crown. You win!")


SCRIPT = """
look
take the lamp
go east
read the note
x desk
open drawer
take key
take desk
w
d
n
light lamp
look
n
unlock door with the key
n
open the chest
look in chest
take crown
i
dance wildly
go sideways
put crown
put rope in chest
s
u
score
"""


def play(script):
    game = Game()
    game.describe_room()
    errors = 0
    for number, line in enumerate(script.strip().splitlines(), 1):
        print("%2d> %s" % (number, line))
        try:
            game.step(line)
        except ParseError as e:
            errors += 1
            game.say(str(e))
        except GameOver as e:
            game.say(str(e))
            game.say("Final score: %d (%s)" % (game.score + (100 if e.won else 0), "won" if e.won else "lost"))
            break
    words = sum(len(t.split()) for t in game.log)
    print("parse errors: %d, lines of output: %d, words: %d" % (errors, len(game.log), words))
    return game


def parser_table():
    for line in ("", "n", "go north", "walk up", "take up the lamp", "look at the desk", "put the key in the box",
                 "unlock door with brass key", "put key in", "go", "go nowhere", "sing", "Take, the; LAMP!",
                 "examine an old note"):
        try:
            print("%-28r -> %r" % (line, parse(line)))
        except ParseError as e:
            print("%-28r !! %s" % (line, e))


parser_table()
game = play(SCRIPT)
print(sorted(r.key for r in game.rooms.values() if r.visits), game.moves)
