#pragma once

namespace sonimage::imaging {

// Ids 0..11 are stable: they appear in settings and on the command line.
enum TResampleFilter {
    rfNone,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
};

} // namespace sonimage::imaging
