#pragma once

#include <functional>
#include <vector>

#include "types/pstring.h"

namespace tulm {

// Where a file stands in a set of volumes, told by its name and its
// neighbours' names: the first volume, which the extractors open and which
// reads the others; a later one, which belongs to its first; or a file on
// its own.
enum class VolumeRole { Single, First, Later };

// The names: "x.7z.001", "x.7z.002" ... (any split file of three digits);
// "x.part1.rar", "x.part2.rar" ... (any number of digits); "x.rar",
// "x.r00", "x.r01" ...; "x.arj", "x.a01", "x.a02" .... A first volume is one
// only when its second stands beside it; a three-digit volume after the
// first only when the first does. exists says whether a path names a file.
VolumeRole VolumeRoleOf(const PString& path, const std::function<bool(const PString&)>& exists);

// The volumes after a split set's first ("x.7z.001"): "x.7z.002",
// "x.7z.003" ... as far as they run without a gap. Empty when path is no
// first volume of three digits, or its second is missing.
std::vector<PString> SplitVolumesAfter(const PString& path,
                                       const std::function<bool(const PString&)>& exists);
// The path a split set is converted under: its first volume's without the
// volume number ("x.7z.001" gives "x.7z").
PString WithoutVolumeNumber(const PString& path);

}  // namespace tulm
