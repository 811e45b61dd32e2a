#pragma once
// Where the Station page's tiles go: every port's tile inside the area, none cut off, in the
// number of columns that gives the largest tiles of a shape that reads well (wide enough for a
// slot's label and its state, tall enough for three lines). Tiles never grow beyond what is
// useful, so two ports on a large screen do not fill it with two walls of colour.
#include <cstddef>
#include <vector>

#include <wx/gdicmn.h>

struct TileGeometry {
    int gap = 8;               // between tiles and around them
    int widthPerHeight = 24;   // the tile shape looked for, in tenths: 2.4 times as wide as tall
    wxSize largest{560, 240};  // no tile beyond this
};

// One rectangle per tile, left to right then top to bottom, each inside `area` (at its
// origin) once the area has a pixel for every tile; a smaller area gives tiles of one pixel.
std::vector<wxRect> LayTiles(std::size_t count, const wxSize& area, const TileGeometry& geometry = {});
