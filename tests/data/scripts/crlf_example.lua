-- saved on Windows
print("one")
print("two")
