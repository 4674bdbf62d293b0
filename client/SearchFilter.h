// SearchFilter: the words of "filters.txt" that drop search results.
#pragma once

class SearchFilter {
public:
    // Reads the words from the file at path.
    bool load(const char* path);
};
