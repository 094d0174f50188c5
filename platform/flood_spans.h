#pragma once
// The connected area of a picture that a flood fill covers, found row span by
// row span. It works from an explicit list of seeds with one mark per dot, so
// neither a winding area nor a hostile picture can deepen the stack, and no
// dot is taken twice whatever the emitted spans do to the picture.

#include <cstdint>
#include <new>
#include <vector>

// Calls emit(y, x0, x1) for each run of dots x0..x1-1 of row y that belongs to
// the area four-connected to (x, y) in which inside(x, y) holds, within
// width x height. inside is asked only of dots not yet emitted, so emit may
// change the picture. False when the marks cannot be allocated.
template <class Inside, class Emit>
bool FloodSpans(int width, int height, int x, int y, Inside&& inside, Emit&& emit)
{
    if (width < 1 || height < 1 || x < 0 || y < 0 || x >= width || y >= height)
        return true;
    std::vector<std::uint8_t> taken;
    struct Seed {
        int x, y;
    };
    std::vector<Seed> seeds;
    try {
        taken.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        seeds.push_back({x, y});
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto open = [&](int cx, int cy) {
        return !taken[static_cast<std::size_t>(cy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(cx)] &&
               inside(cx, cy);
    };
    while (!seeds.empty()) {
        const Seed s = seeds.back();
        seeds.pop_back();
        if (!open(s.x, s.y))
            continue;
        int x0 = s.x;
        int x1 = s.x + 1;
        while (x0 > 0 && open(x0 - 1, s.y))
            --x0;
        while (x1 < width && open(x1, s.y))
            ++x1;
        std::uint8_t* row = &taken[static_cast<std::size_t>(s.y) * static_cast<std::size_t>(width)];
        for (int i = x0; i < x1; ++i)
            row[i] = 1;
        emit(s.y, x0, x1);
        // One seed per run of open dots in the rows above and below.
        for (const int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= height)
                continue;
            bool inRun = false;
            for (int i = x0; i < x1; ++i) {
                const bool o = open(i, ny);
                if (o && !inRun) {
                    try {
                        seeds.push_back({i, ny});
                    } catch (const std::bad_alloc&) {
                        return false;
                    }
                }
                inRun = o;
            }
        }
    }
    return true;
}
