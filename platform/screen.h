// The mode 13h screen: 320 x 200 pixels of one byte each, row by row from the start of
// the video segment.
#pragma once
#include "platform/types.h"

constexpr WORD SCREENWIDTH = 320;
constexpr WORD SCREENHEIGHT = 200;
constexpr WORD SCREENPIXELS = SCREENWIDTH * SCREENHEIGHT;
