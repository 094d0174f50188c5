/*
 * Checks a plain CDocumentData: its modified, save and image calls give fixed answers, while its
 * name is kept and can be replaced through either SetName or CopyName.
 */
#include "document/document_data.h"

#include <gtest/gtest.h>

namespace document_data_test {

namespace {

TEST(DocumentData, FreshBaseDefaults)
{
    CDocumentData data;
    EXPECT_EQ(data.IsModified(), 0);
    EXPECT_EQ(data.SaveModified(), 1);
    EXPECT_EQ(data.AskSave(), 0);
    EXPECT_EQ(data.NewImage(), 0);
    EXPECT_EQ(data.OpenImage(nullptr), 0);
    EXPECT_EQ(data.openFlag, 0);
    EXPECT_STREQ(data.GetName().Text(), "");
    // An empty name still has a stored length of 2, so StoredLength cannot be used to test for
    // emptiness.
    EXPECT_EQ(data.GetName().StoredLength(), 2);
    EXPECT_STREQ(data.fileSpec.GetPath(), "");
}

TEST(DocumentData, NameRoundTrips)
{
    CDocumentData data;
    data.SetName("Untitled 3");
    EXPECT_STREQ(data.GetName().Text(), "Untitled 3");
    data.CopyName(CTextString("harbour.jnl"));
    EXPECT_STREQ(data.GetName().Text(), "harbour.jnl");
    data.SetModified(1);
    EXPECT_EQ(data.IsModified(), 0);  // the base keeps no modified state
}

}  // namespace

}  // namespace document_data_test
