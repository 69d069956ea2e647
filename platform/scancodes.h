// PC keyboard scan codes as the BIOS key read returns them after the 0 of an extended
// key (function and cursor keys, ALT combinations).
#pragma once
#include "platform/types.h"

// Function keys: F1..F10 are SCANF1 + 0..9, each with its own run for Shift, Ctrl and
// ALT; F11 and F12 come later in the table and have no modified forms here.
constexpr BYTE SCANF1 = 59;
constexpr BYTE SCANSHIFTF1 = 84;
constexpr BYTE SCANCTRLF1 = 94;
constexpr BYTE SCANALTF1 = 104;
constexpr BYTE SCANF11 = 133;
constexpr BYTE SCANF12 = 134;

// The cursor block (and the keypad with Num Lock off).
constexpr BYTE SCANHOME = 71;
constexpr BYTE SCANUP = 72;
constexpr BYTE SCANPGUP = 73;
constexpr BYTE SCANLEFT = 75;
constexpr BYTE SCANRIGHT = 77;
constexpr BYTE SCANEND = 79;
constexpr BYTE SCANDOWN = 80;
constexpr BYTE SCANPGDN = 81;
constexpr BYTE SCANINS = 82;
constexpr BYTE SCANDEL = 83;
constexpr BYTE SCANSHIFTTAB = 15;

// ALT with a letter: each keyboard row counts up from its first key.
constexpr BYTE SCANALTQ = 16;  // q w e r t y u i o p
constexpr BYTE SCANALTA = 30;  // a s d f g h j k l
constexpr BYTE SCANALTZ = 44;  // z x c v b n m
constexpr BYTE SCANALTS = SCANALTA + 1;
constexpr BYTE SCANALTX = SCANALTZ + 1;
// ALT with the top row: 1..9 count up from SCANALT1, then 0, - and =.
constexpr BYTE SCANALT1 = 120;
constexpr BYTE SCANALT0 = 129;
constexpr BYTE SCANALTMINUS = 130;
constexpr BYTE SCANALTEQUALS = 131;
