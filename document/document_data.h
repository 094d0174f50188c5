#pragma once
// The plain base of the document cores (image and contact-sheet documents):
// the document's file, its display name and the operations the document
// shells call, with the defaults a derived core replaces.

#include <cstdint>

#include "store/file_spec.h"
#include "store/text_string.h"

class CDocumentData {
public:
    CDocumentData() = default;
    virtual ~CDocumentData() = default;
    CDocumentData(const CDocumentData&) = delete;
    CDocumentData& operator=(const CDocumentData&) = delete;

    // Answers 0: nothing made or opened.
    virtual int NewImage() { return 0; }
    virtual int OpenImage(void* /*argument*/) { return 0; }
    virtual void Hook() {}
    // 1: the document may close.
    virtual int SaveModified() { return 1; }
    // A derived core answers 0 to save, 1 to discard, 2 to cancel.
    virtual int AskSave() { return 0; }
    virtual CTextString GetName() const { return name_; }
    virtual void SetName(const char* text) { name_.Assign(CTextString(text)); }
    virtual void CopyName(const CTextString& name) { name_.Assign(name); }
    virtual void SetModified(int /*flag*/) {}
    virtual int IsModified() const { return 0; }
    virtual int Query() { return 0; }

    std::int32_t openFlag = 0;
    // Kept by the derived core; the base never sets it.
    std::int32_t derivedWord = 0;
    CFileSpec fileSpec;

protected:
    CTextString name_;
};
