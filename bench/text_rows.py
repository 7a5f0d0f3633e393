#!/usr/bin/python3
# Prints an isql script that creates table T in the connected database and fills it with ROWS rows of varied
# text: no two rows repeat, and words are drawn from a vocabulary of 3,000 made-up words with a skewed (Zipf-like)
# frequency, as in real names, notes and descriptions. Two kinds of rows:
#   orders  (default) order lines of about 300 bytes: dates, a customer (name, town, street, postcode, e-mail)
#           and a product (code, description, price) of skewed popularity, quantity, amount, status, and in 4 of 10
#           lines a note of 3 to 25 words;
#           a gbak backup of them compresses about 5:1 with deflate;
#   notes   long notes of 150 to 450 words (about 2 kB a row): text that is slow to compress and quick to back up.
# Usage: text_rows.py ROWS [orders|notes]
import datetime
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


def notes(rows, out):
    out.write("create table T (ID integer not null, NAME varchar(80), CITY varchar(40), N bigint, "
              "AMOUNT numeric(12,2), NOTE varchar(8000));\ncommit;\n")
    for i in range(rows):
        note = words(rng.randint(150, 450))
        name = words(2).title()
        yield (f"insert into T values ({i},'{name}','{rng.choice(towns)}',{rng.randint(1, 10**9)},"
               f"{rng.random() * 10000:.2f},'{note}');\n")


def orders(rows, out):
    out.write("create table T (ID integer not null, ORDERED date, SHIPPED timestamp, CUSTOMER varchar(60), "
              "CITY varchar(40), STREET varchar(80), POSTCODE varchar(10), EMAIL varchar(80), SKU varchar(16), "
              "PRODUCT varchar(200), STATUS varchar(12), QTY integer, "
              "PRICE numeric(12,2), AMOUNT numeric(14,2), NOTE varchar(400));\ncommit;\n")
    customers = []
    for _ in range(2000):
        name = words(2).title()
        customers.append((name, rng.choice(towns), f"{words(1).capitalize()} {rng.choice(['Street', 'Road', 'Lane'])} "
                          f"{rng.randint(1, 200)}", f"{rng.randint(10000, 99999)}",
                          f"{name.lower().replace(' ', '.')}@{words(1)}.example.com"))
    customer_weights = list(itertools.accumulate(1.0 / (i + 1) ** 1.0 for i in range(len(customers))))
    letters = "ABCDEFGHKLMNPRSTUVWZ"
    products = [(f"{rng.choice(letters)}{rng.choice(letters)}-{rng.randint(0, 99999):05d}",
                 words(rng.randint(8, 20)).capitalize(), rng.randint(50, 500000) / 100) for _ in range(300)]
    product_weights = list(itertools.accumulate(1.0 / (i + 1) ** 1.1 for i in range(len(products))))
    statuses = ["open", "paid", "shipped", "returned", "cancelled", "on hold"]
    start = datetime.date(2015, 1, 1)
    for i in range(rows):
        customer, town, street, postcode, email = rng.choices(customers, cum_weights=customer_weights)[0]
        sku, product, price = rng.choices(products, cum_weights=product_weights)[0]
        ordered = start + datetime.timedelta(days=i * 3650 // rows)
        shipped = datetime.datetime.combine(ordered, datetime.time(8)) + datetime.timedelta(
            minutes=rng.randint(0, 3 * 24 * 60))
        qty = rng.choice([1, 1, 1, 2, 2, 3, 4, 5, 6, 10, 12, 20, 24, 50, 100])
        note = words(rng.randint(3, 25)) if rng.random() < 0.4 else ""
        yield (f"insert into T values ({i},'{ordered}','{shipped:%Y-%m-%d %H:%M:%S}','{customer}','{town}','{street}',"
               f"'{postcode}','{email}','{sku}',"
               f"'{product}','{rng.choices(statuses, weights=[2, 10, 30, 1, 1, 1])[0]}',{qty},{price:.2f},"
               f"{qty * price:.2f},'{note}');\n")


rows = int(sys.argv[1])
kind = sys.argv[2] if len(sys.argv) > 2 else "orders"
out = sys.stdout
out.write("set autoddl off;\n")
for i, statement in enumerate({"orders": orders, "notes": notes}[kind](rows, out)):
    out.write(statement)
    if i % 5000 == 4999:
        out.write("commit;\n")
out.write("commit;\n")
