#include "StationTileLayout.h"

#include <algorithm>
#include <tuple>

namespace {

struct Grid {
    int columns = 1;
    int rows = 1;
    wxSize tile;
};

// The tile `columns` columns give in `area`, each side as large as the gaps allow, then
// brought to the shape looked for and to no more than the largest.
Grid TryColumns(int count, int columns, const wxSize& area, const TileGeometry& geometry)
{
    Grid grid;
    grid.columns = columns;
    grid.rows = (count + columns - 1) / columns;
    int width = std::max(1, (area.x - geometry.gap * (columns + 1)) / columns);
    int height = std::max(1, (area.y - geometry.gap * (grid.rows + 1)) / grid.rows);
    // A tile far taller than its shape wants is no easier to read: the height follows the width.
    height = std::min(height, std::max(1, width * 10 / geometry.widthPerHeight * 3 / 2));
    grid.tile = wxSize(std::min(width, geometry.largest.x), std::min(height, geometry.largest.y));
    return grid;
}

// How well a tile reads: the text on it scales with the smaller of its height and its width
// brought to the shape looked for.
int Legibility(const wxSize& tile, const TileGeometry& geometry)
{
    return std::min(tile.y, tile.x * 10 / geometry.widthPerHeight);
}

}  // namespace

std::vector<wxRect> LayTiles(std::size_t count, const wxSize& area, const TileGeometry& geometry)
{
    std::vector<wxRect> rects;
    if (count == 0)
        return rects;
    const int tiles = static_cast<int>(count);
    // Between grids whose tiles read as well, the one with fewer empty places, then the wider:
    // sixteen tiles as 4×4 rather than 5+5+5+1, two side by side on a wide page.
    const auto rank = [&](const Grid& grid) {
        return std::make_tuple(Legibility(grid.tile, geometry), -(grid.columns * grid.rows - tiles), grid.columns);
    };
    Grid best = TryColumns(tiles, 1, area, geometry);
    for (int columns = 2; columns <= tiles; ++columns) {
        const Grid tried = TryColumns(tiles, columns, area, geometry);
        if (rank(tried) > rank(best))
            best = tried;
    }
    // Gaps shrink before a tile would leave the area (a very small page).
    const auto gapFor = [](int room, int parts, int size, int wanted) {
        return std::clamp((room - parts * size) / (parts + 1), 0, wanted);
    };
    const int gapX = gapFor(area.x, best.columns, best.tile.x, geometry.gap);
    const int gapY = gapFor(area.y, best.rows, best.tile.y, geometry.gap);
    for (int index = 0; index < tiles; ++index) {
        const int column = index % best.columns;
        const int row = index / best.columns;
        rects.emplace_back(gapX + column * (best.tile.x + gapX), gapY + row * (best.tile.y + gapY), best.tile.x,
                           best.tile.y);
    }
    return rects;
}
