// Kept empty on purpose: nothing in the program registers or reads this slot.
