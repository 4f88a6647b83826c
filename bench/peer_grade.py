"""The plain script a bench engineer might write instead of `druvin-cli grade`:
grades a record file against a threshold. Usage: peer_grade.py IN THRESHOLD OUT"""
import sys

src, threshold, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(src, encoding="cp1251", newline="").read().split("\r\n")[:-1]
for i in range(0, len(lines) - 10, 11):
    power = lines[i + 3]
    if power and power != ">5":
        value = float(power.replace(",", "."))
        lines[i + 4] = f"{value - threshold:.15g}".replace(".", ",")
        lines[i + 5] = "Норма" if value >= threshold else "Брак"
with open(out, "w", encoding="cp1251", newline="") as f:
    f.write("".join(line + "\r\n" for line in lines))
