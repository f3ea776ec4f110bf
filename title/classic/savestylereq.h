// The save-style requester: the categories of the classic style library at
// the left (create, delete), the name of the style to save and the names the
// chosen category already holds at the right. The modal loop that drives it
// creates the record, handles the messages and saves the style.
#pragma once

#include <cstdint>

#include "libraryscan.h"
#include "qnvelmreq.h"

struct SaveStyleRequester {
  VgHandle categoryPanel = 0;
  VgHandle namePanel = 0;
  NodeList categories{};  // system categories left out
  NodeList entries{};     // names of the chosen category, without thumbnails
  LibraryCategory* currentCategory = nullptr;
  LibraryEntry* foundEntry = nullptr;
  VgHandle categoryList = 0, newCategoryButton = 0, deleteCategoryButton = 0, styleNameList = 0,
           styleNameField = 0;
  RequestDescriptor request{};
  // The rows last handed to categoryList: the toolkit gives their user data
  // (the folder names) back by pointer, so they live as long as the view.
  NodeList* categoryRows = nullptr;
};

// 1 when the window stands; 0 when the library has no category or the window
// or a gadget cannot be made (what was made is released).
uint32_t createSaveStyleRequester(SaveStyleRequester* req, const TitleChar* style);
// Deletes the window (once) and frees both lists.
void closeSaveStyleRequester(SaveStyleRequester* req);
void updateCategoryDeleteButton(SaveStyleRequester* req);
// 1, or 0 (logged) when the library has no category; rebuilds both lists.
uint32_t scanSaveStyleLibrary(SaveStyleRequester* req, const TitleChar* style);
NodeList* buildSaveStyleCategoryList(SaveStyleRequester* req);
NodeList* buildSaveStyleNameList(SaveStyleRequester* req);
void refreshSaveStyleLists(SaveStyleRequester* req, const TitleChar* style);
// Deletes the selected category's files, its folder when that is then empty,
// and its name file; 1.
uint32_t deleteStyleCategory(SaveStyleRequester* req, const TitleChar* style);
