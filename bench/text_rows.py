#!/usr/bin/python3
# Prints an isql script that fills table T (created by the caller) with ROWS rows of varied text: each row has its
# own name, town, numbers and a note of 150 to 450 words drawn from a vocabulary of 3,000 made-up words with a
# skewed (Zipf-like) frequency, as in real notes and descriptions. No two rows repeat; a gbak backup of it
# compresses about 5:1 with deflate, like a real database's.
# Usage: text_rows.py ROWS
import itertools
import random
import sys

rng = random.Random(20240601)
syllables = ["ka", "ter", "mo", "lin", "sa", "ve", "dor", "pri", "nu", "gel", "ba", "rost", "fi", "quen", "tal",
             "or", "mi", "zen", "du", "wex", "ra", "pol", "se", "lun", "ik", "ho", "bren", "cy", "tam", "el"]
vocabulary = ["".join(rng.choice(syllables) for _ in range(rng.choice([1, 2, 2, 3, 3, 4]))) for _ in range(3000)]
cumulative = list(itertools.accumulate(1.0 / (i + 1) ** 1.4 for i in range(len(vocabulary))))
towns = ["".join(rng.choice(syllables) for _ in range(3)).capitalize() for _ in range(400)]


def words(n):
    return " ".join(rng.choices(vocabulary, cum_weights=cumulative, k=n))


rows = int(sys.argv[1])
out = sys.stdout
out.write("set autoddl off;\n")
for i in range(rows):
    note = words(rng.randint(150, 450))
    name = words(2).title()
    out.write(f"insert into T values ({i},'{name}','{rng.choice(towns)}',{rng.randint(1, 10**9)},"
              f"{rng.random() * 10000:.2f},'{note}');\n")
    if i % 5000 == 4999:
        out.write("commit;\n")
out.write("commit;\n")
