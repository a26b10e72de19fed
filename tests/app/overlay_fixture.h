// Fixture of the overlay and track tests: the stage fixture (a scratch folder
// made current, the runtime reset, every error report recorded, the interval
// 1990), and writers of the tables that the percentile overlay and the track
// pass read (geotemp, the word table wrd1990 and coocc).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "e2e/harness.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/workarea.h"
#include "support/stage.h"
#include "support/tables.h"

namespace overlay_fixture {

using Rows = std::vector<std::vector<std::string>>;

inline const std::string kHeader = "type,latitude,longitude,name,desc,color,n,width,end_track";

// A place of geotemp: its label, coordinates and the stored values the
// overlay reads (numbers as their stored texts).
struct Place {
    std::string word, latit, longit;
    std::string patcount = "1";
    std::string percentile = "0.00";
};

class OverlayRun : public testsupport::StageFixture {
public:
    using StageFixture::StageFixture;

    // geotemp with the structure of `fields` (geo's), one row per place.
    void write_geotemp(const std::vector<Place>& places, e2e::Fixture fields = e2e::geo_table({})) {
        fields.rows.clear();
        for (const Place& p : places) fields.rows.push_back({p.word, p.latit, p.longit, "", p.patcount, "", p.percentile});
        e2e::write_table(dir.file("geotemp"), fields);
    }
    // The word table: one row per label, varname blank until the pass writes it.
    void write_word_table(const std::vector<std::string>& labels) {
        e2e::Fixture words = e2e::words_table();
        for (const auto& label : labels) words.rows.push_back({label, ""});
        e2e::write_table(dir.file("wrd1990"), words);
    }
    // geotemp and a word table of the same labels, in the same order.
    void write_places(const std::vector<Place>& places, const e2e::Fixture& fields = e2e::geo_table({})) {
        write_geotemp(places, fields);
        std::vector<std::string> labels;
        for (const Place& p : places) labels.push_back(p.word);
        write_word_table(labels);
    }
    // coocc: fields V1 ... VN (N6, 0 decimals), one row per given row; "" is blank.
    void write_coocc(const Rows& cells) {
        e2e::Fixture coocc;
        for (size_t k = 1; k <= cells.size(); ++k) coocc.fields.push_back({"V" + std::to_string(k), 'N', 6, 0, 0});
        coocc.rows = cells;
        e2e::write_table(dir.file("coocc"), coocc);
    }
    // coocc of n places without a shared patent.
    void write_empty_coocc(size_t n) { write_coocc(Rows(n, std::vector<std::string>(n, "0"))); }

    // geotemp in work area 3, current, in record order: where the overlay begins.
    void open_geotemp() {
        rt::DbSelectArea(3);
        rt::dbusearea("geotemp");
    }
    // The percentile overlay as output runs it; returns pat1990.txt.
    std::string percentile_overlay() {
        open_geotemp();
        corvant::percentile_overlay(interval, corvant::CooccCells{});
        return read("pat1990.txt");
    }
    // The track pass alone, into the alternate file tracks.txt; returns its lines.
    std::string track_lines() {
        rt::set_alternate_file("tracks.txt");
        rt::set_alternate(true);
        corvant::track_pass(interval, corvant::CooccCells{});
        rt::set_alternate(false);
        rt::set_alternate_file("");
        return read("tracks.txt");
    }

    // What the file holds, or while the runtime still writes it, what it got so far.
    std::string read(const std::string& name) const {
        const std::string live = rt::live_temp_file(name);
        return e2e::read_file(dir.file(live.empty() ? name : live));
    }
};

using testsupport::field_of;

// What the track pass writes for tracks given as pairs of T lines: each line
// with its newline first, then the empty line.
inline std::string track_text(const std::vector<std::string>& t_lines) {
    std::string text;
    for (size_t i = 0; i + 1 < t_lines.size(); i += 2) text += "\n" + t_lines[i] + "\n" + t_lines[i + 1] + "\n";
    return text;
}

// An overlay file: the header, the W lines, then the tracks (pairs of T lines).
inline std::string overlay_text(const std::vector<std::string>& w_lines, const std::vector<std::string>& t_lines) {
    std::string text = kHeader + "\n";
    for (const auto& w : w_lines) text += w + "\n";
    return text + track_text(t_lines);
}

}  // namespace overlay_fixture
