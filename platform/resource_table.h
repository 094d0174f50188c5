#pragma once
// Every resource the program asks the resource library for, by kind and name.
// Code that loads a text, dialog template, menu, accelerator table or bitmap
// names it here instead of writing its number, and the build checks each
// entry against the compiled library (devtools/check_resource_ids.py): the
// entry must exist there with the kind of its namespace, and a load call with
// a bare number or a constant that does not come from this table fails the
// build. Entries stand in number order within their namespace.
//
// The comment after an entry is the start of its text or caption, to help
// find the right one; the library's scripts in resources/ are the truth.

namespace rid {

// A run of ids that the code reaches as first + n: each one is checked.
struct IdRange {
    int first;
    int count;
};

// Texts (string tables).
namespace str {
inline constexpr int kFileEndsEarly = 1;  // The file ends too early or is damaged.
inline constexpr int kScannerIdentity = 2;  // Vistrl
inline constexpr int kImageDocumentStrings = 3;
inline constexpr int kWorking = 153;  // Working...
inline constexpr int kDialogNotOpened = 265;  // The dialog box could not be opened.
inline constexpr int kDiskFull = 266;  // The disk is full or the file could not be written.
inline constexpr int kResourceLibraryDamaged = 267;  // The resource library is damaged: a picture, dialog or men...
inline constexpr IdRange kBlackGeneration{300, 5};  // No black .. Grey-component replacement
inline constexpr IdRange kInkSets{434, 5};  // Coated stock inks .. Custom impurities...
inline constexpr int kDlgStringRange = 451;  // %s is out of range: enter a value from %s to %s.
inline constexpr int kOpenPasteButton = 1139;  // &Paste
inline constexpr int kTextureReadFailed = 1184;  // Cannot open the file %s.
inline constexpr int kFilterFolder = 1377;  // filters
inline constexpr int kTypeMetafile = 1378;  // Windows metafile (*.wmf)
inline constexpr int kMemoryTakesEffect = 1513;  // The new memory settings take effect the next time the pro...
inline constexpr int kMemoryRange = 1515;  // Enter memory figures from 512 KB to %lu KB, the maximum n...
inline constexpr int kSpill1TooSmall = 1516;  // The first spill file needs a minimum size of at least 102...
inline constexpr int kSpill1NoRoom = 1517;  // The first spill folder's disk has %lu KB free: it cannot...
inline constexpr int kSpill2NoRoom = 1518;  // The second spill folder's disk has %lu KB free: it cannot...
inline constexpr int kStyleFormat = 1529;  // %s%s%s %d
inline constexpr int kStyleBold = 1530;  //  Bold
inline constexpr int kStyleItalic = 1531;  //  Italic
inline constexpr int kTextLocked = 1686;  // This text is locked: clear Locked in its font settings to m...
inline constexpr int kTextHintNew = 1687;  // Drag a box for new text.
inline constexpr int kTextHintResize = 1688;  // Drag the corner to resize the text box.
inline constexpr int kTextHintMove = 1689;  // Drag the edge to move the text box.
inline constexpr int kTextHintSelect = 1690;  // Click to select this text.
inline constexpr int kTextHintEdit = 1691;  // Click to edit the text.
inline constexpr int kFolderCopyOk = 1532;  // Copy
inline constexpr int kFolderMoveOk = 1533;  // Move
inline constexpr int kFolderCopyTitle = 1536;  // Copy to Folder
inline constexpr int kFolderMoveTitle = 1537;  // Move to Folder
inline constexpr int kFolderIsSource = 1538;  // The files are already in this folder.
inline constexpr int kTypeTiff = 1580;  // TIFF (*.tif)
inline constexpr int kTypePcxDcx = 1582;  // PCX and DCX (*.pcx, *.dcx)
inline constexpr int kTypeBmp = 1583;  // Windows bitmap (*.bmp)
inline constexpr int kTypePict = 1585;  // Macintosh PICT (*.pct)
inline constexpr int kTypeGif = 1587;  // GIF (*.gif)
inline constexpr int kTypeJpeg = 1591;  // JPEG (*.jpg)
inline constexpr int kTypePhotoCd = 1593;  // Photo CD (*.pcd)
inline constexpr int kTypeAllFiles = 1595;  // All files (*.*)
inline constexpr int kTypeAllImages = 1596;  // All image files
inline constexpr int kTypeTarga = 1604;  // Targa (*.tga)
inline constexpr int kTypeEps = 1605;  // Encapsulated PostScript (*.eps)
inline constexpr int kTypePlugins = 1606;  // Plug-in modules (*.8b?)
inline constexpr int kFolderBrowseTitle = 1607;  // Choose a Folder to Browse
inline constexpr int kFolderPluginTitle = 1608;  // Choose the Plug-in Folder
inline constexpr int kSpillFileName = 1609;  // vistrl-spill
inline constexpr int kLineHover = 1692;  // Drag to draw a line; Shift keeps it to 45 degrees...
inline constexpr int kCurveHover = 1693;  // Drag to draw a line that becomes a curve
inline constexpr int kCurveShownHover = 1694;  // Drag a handle to bend the curve...
inline constexpr int kPolygonHover = 1695;  // Click each corner of the polygon...
inline constexpr int kEllipseHover = 1696;  // Drag from the centre to draw an ellipse...
inline constexpr int kRoundRectHover = 1697;  // Drag to draw a rounded rectangle
inline constexpr int kRectangleHover = 1698;  // Drag to draw a rectangle; Shift draws a square
inline constexpr int kRegularPolygonHover = 1699;  // Drag from the centre to draw a regular polygon...
inline constexpr int kUnitPixels = 3102;  // pixels
inline constexpr int kUnitInches = 3103;  // inches
inline constexpr int kUnitCm = 3104;  // cm
inline constexpr int kUnitPoints = 3105;  // points
inline constexpr int kUnitPicas = 3106;  // picas
inline constexpr int kUnitPixelsPerInch = 3121;  // pixels/inch
inline constexpr int kUnitPixelsPerCm = 3122;  // pixels/cm
inline constexpr int kProgressPrint = 5002;  // Printing...
inline constexpr int kProgressProcessing = 5004;  // Processing image...
inline constexpr int kProgressReload = 5026;  // Reloading image...
inline constexpr int kProgressPaste = 5044;  // Pasting...
inline constexpr int kProgressCrop = 5051;  // Cropping...
inline constexpr int kProgressCountColours = 5113;  // Counting the colours...
inline constexpr IdRange kPcdResolutions{5194, 5};  // Base/16 (192 x 128) .. 16 Base (3072 x 2048)
inline constexpr int kProgressConvert = 5209;  // Converting the image...
inline constexpr int kProgressTables = 5220;  // Applying tone tables...
inline constexpr int kProgressConvolve = 5221;  // Applying the filter...
inline constexpr int kProgressEmboss = 5222;  // Embossing...
inline constexpr int kProgressMosaic = 5223;  // Applying mosaic...
inline constexpr int kProgressAddNoise = 5224;  // Adding noise...
inline constexpr int kProgressAntique = 5227;  // Applying antique tone...
inline constexpr int kProgressGaussianBlur = 5228;  // Applying Gaussian blur...
inline constexpr int kProgressUnsharpMask = 5229;  // Applying unsharp mask...
inline constexpr int kProgressSolidFill = 5230;  // Filling...
inline constexpr int kProgressHistogram = 5243;  // Counting the histogram...
inline constexpr int kProgressFeather = 5260;  // Feathering the selection...
inline constexpr int kProgressSelectBorder = 5261;  // Making the selection border...
inline constexpr int kProgressLift = 5272;  // Lifting the selection...
inline constexpr int kProgressMergeFloating = 5275;  // Merging the floating selection...
inline constexpr int kProgressPattern = 5310;  // Filling with the pattern...
inline constexpr int kProgressSort = 5312;  // Sorting...
inline constexpr int kProgressTileShuffle = 5324;  // Shuffling tiles...
inline constexpr int kProgressTileRotate = 5325;  // Rotating tiles...
inline constexpr int kProgressColourReplace = 5326;  // Replacing colour...
inline constexpr int kDepthPalette = 5400;  // 256 colours
inline constexpr int kDepthColour = 5401;  // 24-bit colour
inline constexpr int kDepthGrey = 5405;  // 256 greys
inline constexpr int kDepth = 5408;  // Black and white
inline constexpr int kDepthCmyk = 5409;  // 32-bit CMYK
inline constexpr int kDepthLabel = 5410;  // &Depth:
inline constexpr int kNoSpillSpace = 6001;  // There is not enough free space for the spill file: at lea...
inline constexpr int kImageFileUnreadable = 6015;  // The image file cannot be read: its format, or a form of i...
inline constexpr int kOutOfMemory = 7001;  // There is not enough memory to complete this operation.
inline constexpr int kFileReadWriteFailed = 7003;  // The file could not be read or written.
inline constexpr int kPrintFailed = 7005;  // The document could not be printed.
inline constexpr int kToolNeedsDepth = 7009;  // This tool does not work on images with fewer than 8 bits...
inline constexpr int kSelectionTooLargeForSample = 7010;  // The selection is too large for a pattern sample.
inline constexpr int kImageTooLarge = 7017;  // The image is too large: the image store has no room for it.
inline constexpr int kNoMemoryOrDisk = 7018;  // There is not enough memory and disk space for this operat...
inline constexpr int kNoPatternSample = 7024;  // There is no pattern sample for the stamp brush: take a sa...
inline constexpr int kNewImageTooLarge = 7030;  // A new image cannot be 4096 pixels or more wide or high.
inline constexpr int kCannotOpenImage = 7031;  // This file is not in a format that Vistrl can read.
inline constexpr int kNoCloneSource = 7034;  // There is no usable source to clone or sample from.
inline constexpr int kOutlineTooManyPoints = 7035;  // The outline has too many points; it is closed with the po...
inline constexpr int kSpillFilesFull = 7036;  // The spill files cannot be made larger: the spill folder i...
inline constexpr int kImageMemoryFailed = 7046;  // Memory for the image could not be allocated.
inline constexpr int kStoreMemoryFailed = 7047;  // Memory could not be allocated in the image store.
inline constexpr int kNeedsMemory = 7049;  // The program needs %d KB of memory but only %d KB are avai...
inline constexpr int kNeedsSpillSpace = 7050;  // The spill files need %d KB of disk space but only %d KB a...
inline constexpr int kSavedCopyDiffers = 7066;  // The saved copy of the original image differs from the ima...
inline constexpr int kTooManyTextObjects = 7068;  // An image can hold no more than eight text objects.
inline constexpr int kTextFontReduced = 7070;  // The text did not fit inside the image, so its font was ma...
inline constexpr IdRange kModes{7220, 7};  // Ready, Drawing, Moving, Sizing, Rotating, Editing points, Placing text
inline constexpr IdRange kTextureFiles{7251, 21};  // the paper textures' file base names
inline constexpr IdRange kTextureNames{7281, 21};  // the paper textures' names in the list
inline constexpr int kUntitledTitle = 8500;  // Image %d
inline constexpr int kPaletteCaption = 8520;  // Tools
inline constexpr int kFormatTiff = 8600;  // TIFF
inline constexpr int kFormatBmp = 8601;  // Windows bitmap
inline constexpr int kFormatPcx = 8602;  // PCX
inline constexpr int kFormatGif = 8603;  // GIF
inline constexpr int kFormatJpeg = 8604;  // JPEG
inline constexpr int kFormatScitex = 8605;  // Scitex CT
inline constexpr int kFormatXwd = 8606;  // X Window dump
inline constexpr int kFormatEps = 8607;  // Encapsulated PostScript
inline constexpr int kFormatPict = 8608;  // Macintosh PICT
inline constexpr int kFormatPsd = 8609;  // Layered document (PSD)
inline constexpr int kFormatWallpaper = 8610;  // Desktop wallpaper
inline constexpr int kFormatTarga = 8611;  // Targa
inline constexpr int kFormatUnknown = 8613;  // Unknown
inline constexpr int kFileInfoNoFileName = 8614;  // (not saved)
inline constexpr int kFormatPhotoCd = 8619;  // Photo CD
inline constexpr int kFormatJfif = 8621;  // JPEG (JFIF)
inline constexpr int kFormatImported = 8622;  // Imported through a graphics filter
inline constexpr int kDepthNameColour24 = 8701;  // 24-bit colour
inline constexpr int kDepthNameGrey8 = 8702;  // 8-bit grey
inline constexpr int kDepthNameIndexed8 = 8703;  // 8-bit indexed colour
inline constexpr int kDepthNameOther = 8704;  // Other
inline constexpr int kOpenTitle = 9101;  // Open
inline constexpr int kFindAgainTitle = 9102;  // Find %s
inline constexpr int kSaveAsTitle = 9103;  // Save As
inline constexpr int kDragSource = 9201;  // Drag from here to a contact sheet
inline constexpr int kDropNoTarget = 9202;  // Drop on a contact sheet to add the image to it
inline constexpr int kDropTarget = 9205;  // Release to add the image to this contact sheet
inline constexpr int kPatternFileUnreadable = 10002;  // The pattern file could not be read.
inline constexpr int kTooManyDocuments = 10004;  // Too many images are open. Close some images and try again.
inline constexpr int kImageLoadFailed = 10005;  // The image could not be loaded.
inline constexpr int kProjectWriteFailed = 10006;  // The project file could not be written.
inline constexpr int kProjectOpenFailed = 10007;  // The project file could not be opened for writing.
inline constexpr int kSourceChanged = 10010;  // The file %s has changed since the project was saved.
inline constexpr int kSourceMissing = 10020;  // The file %s cannot be found.
inline constexpr int kSearchNothingFound = 11004;  // No files were found that match the search.
inline constexpr int kSearchDriveMissing = 11006;  // The drive is not available.
inline constexpr int kSearchFolderFailed = 11007;  // The folder cannot be searched.
inline constexpr int kSheetTooManyFiles = 11008;  // There are too many files in this folder...
inline constexpr int kSheetNoMemory = 11009;  // There is not enough memory for the contact sheet.
inline constexpr int kSheetNoFiles = 11010;  // There are no files to show in this folder.
inline constexpr int kSheetFileMissing = 11011;  // The file %s cannot be found.
inline constexpr int kPlaceholderText = 11101;  // No preview
inline constexpr int kSheetPhotoCdTitle = 11102;  // Photo CD %s
inline constexpr int kSheetSearchTitle = 11103;  // Search Results %d
inline constexpr int kSearchFoundCount = 11104;  // %d files found
inline constexpr int kSearchCatalogCount = 11105;  // %d catalog entries found
inline constexpr IdRange kFontStyles{11830, 4};  // Regular, Italic, Bold, Bold Italic
inline constexpr int kSaveUnsavedImage = 14011;  // The image has not been saved yet. Save it now?
inline constexpr int kPcdNoDrive = 16001;  // No CD-ROM drive was found.
inline constexpr int kPcdNoDisc = 16002;  // No Photo CD disc was found...
inline constexpr int kInsertDisc = 16003;  // Please insert the Photo CD disc %s.
inline constexpr int kNoSavedCopy = 16022;  // There is no saved copy of the original image.
inline constexpr int kTextBoxTooSmall = 16023;  // Drag a box at least 12 pixels wide or high for the text.
inline constexpr int kPaletteFilter = 17000;  // Palette Files (*.pal)|*.pal|All Files (*.*)|*|
inline constexpr IdRange kZoomLevels{20001, 14};  // the zoom tool's levels, 1..14
inline constexpr IdRange kSampleSizes{20015, 3};  // the dropper's sample sizes
inline constexpr int kFountainModels = 20018;  // RGB
inline constexpr int kBucketModes = 20029;  // Fill Area
inline constexpr int kFountainTypes = 20031;  // Linear
inline constexpr int kLinePresets = 20077;  // Solid Line
inline constexpr int kMosaicFile1 = 20104;  // mosaic1.bmp
inline constexpr int kMosaicFile2 = 20105;  // mosaic2.bmp
inline constexpr int kMosaicFile3 = 20106;  // mosaic3.bmp
inline constexpr int kNoPattern = 20107;  // No pattern has been chosen.
inline constexpr int kConstrainIndicator = 20109;  // Constrain
inline constexpr int kRectanglePresets = 20110;  // Plain
inline constexpr int kConfirmSave = 20111;  // Save these settings as this tool's stored settings?
inline constexpr int kConfirmLoad = 20112;  // Replace these settings with this tool's stored settings?
inline constexpr int kToolBarCaption = 20113;  // Standard
inline constexpr int kContrastBrushOptions = 20500;  // Contrast Brush Options
inline constexpr int kCloneBrushOptions = 20501;  // Clone Brush Options
inline constexpr int kSharpenBrushOptions = 20504;  // Sharpen Brush Options
inline constexpr int kSmoothBrushOptions = 20505;  // Smooth Brush Options
inline constexpr int kLightenBrushOptions = 20506;  // Lighten Brush Options
inline constexpr int kDarkenBrushOptions = 20507;  // Darken Brush Options
inline constexpr int kPenOptions = 20508;  // Pen Options
inline constexpr int kPaintbrushOptions = 20509;  // Paintbrush Options
inline constexpr int kCharcoalOptions = 20510;  // Charcoal Options
inline constexpr int kChalkOptions = 20511;  // Chalk Options
inline constexpr int kPencilOptions = 20512;  // Pencil Options
inline constexpr int kMarkerOptions = 20513;  // Marker Options
inline constexpr int kCrayonOptions = 20514;  // Crayon Options
inline constexpr int kAirbrushOptions = 20515;  // Airbrush Options
inline constexpr int kSprayCanOptions = 20516;  // Spray Can Options
inline constexpr int kEraserOptions = 20517;  // Eraser Options
inline constexpr int kSmudgeOptions = 20518;  // Smudge Options
inline constexpr int kColourEraserOptions = 20519;  // Colour Eraser Options
inline constexpr int kWhiteoutOptions = 20520;  // Whiteout Options
inline constexpr int kPaintBucketOptions = 20521;  // Paint Bucket Options
inline constexpr int kFountainFillOptions = 20522;  // Fountain Fill Options
inline constexpr int kRoundedRectangleOptions = 20523;  // Rounded Rectangle Options
inline constexpr int kRegularPolygonOptions = 20524;  // Regular Polygon Options
inline constexpr int kPolygonOptions = 20525;  // Polygon Options
inline constexpr int kLineOptions = 20526;  // Line Options
inline constexpr int kCurveOptions = 20527;  // Curve Options
inline constexpr int kRectangleOptions = 20528;  // Rectangle Options
inline constexpr int kEllipseOptions = 20529;  // Ellipse Options
inline constexpr int kSelectionOptions20532 = 20532;  // Selection Options
inline constexpr int kSelectionOptions20533 = 20533;  // Selection Options
inline constexpr int kSelectionOptions20534 = 20534;  // Selection Options
inline constexpr int kSelectionOptions20535 = 20535;  // Selection Options
inline constexpr int kMagicWandOptions = 20536;  // Magic Wand Options
inline constexpr int kColourDropperOptions = 20537;  // Colour Dropper Options
inline constexpr int kTextOptions = 20539;  // Text Options
inline constexpr int kSpillWriteFailed = 24577;  // A page of the image store could not be written to the spi...
inline constexpr int kSpillReadFailed = 24578;  // A page of the image store could not be read back from the...
inline constexpr int kSpillGrowFailed = 24591;  // The spill file could not be made larger: the spill folder...
inline constexpr int kSpillCreateFailed = 24592;  // The spill file could not be made: the spill folder is mis...
inline constexpr int kSpillPageUnreachable = 28672;  // A page of the spill file could not be reached.
inline constexpr int kAskToSaveString = 61444;  // Save changes to %1?
inline constexpr int kAskToSaveImage = 61699;  // Save changes to %1?
inline constexpr int kCannotOpenDocument = 61700;  // Unable to open document %1.
inline constexpr int kHelpNotAvailable = 61703;  // Help is not available: no help pages are installed with t...
inline constexpr int kProgressResize = 5202;  // Resizing the image...
inline constexpr int kProgressRotate = 5203;  // Rotating the image...
inline constexpr int kTransformFailed = 7043;  // The image could not be transformed.
inline constexpr int kPaintbrushPresets = 20019;  // Soft Round
inline constexpr int kEraserPresets = 20020;  // Hard Eraser
inline constexpr int kAirbrushPresets = 20021;  // Fine Spray
inline constexpr int kSprayCanPresets = 20022;  // Spray Can
inline constexpr int kCharcoalPresets = 20023;  // Soft Charcoal
inline constexpr int kChalkPresets = 20024;  // Soft Chalk
inline constexpr int kPencilPresets = 20025;  // Soft Pencil
inline constexpr int kMarkerPresets = 20026;  // Broad Marker
inline constexpr int kCrayonPresets = 20027;  // Wax Crayon
inline constexpr int kPenPresets = 20032;  // Fine Pen
inline constexpr int kSmudgePresets = 20067;  // Finger
inline constexpr int kZoomOptions = 20530;  // Zoom Options
inline constexpr int kHandOptions = 20531;  // Hand Options
inline constexpr int kLocatorOptions = 20538;  // Locator Options
inline constexpr int kModelRgb = 290;  // RGB
inline constexpr int kModelHsb = 291;  // HSB
inline constexpr int kComponentRed = 1082;  // Red
inline constexpr int kComponentGreen = 1083;  // Green
inline constexpr int kComponentBlue = 1084;  // Blue
inline constexpr int kComponentHue = 1085;  // Hue
inline constexpr int kComponentSaturation = 1086;  // Saturation
inline constexpr int kComponentBrightness = 1087;  // Brightness
inline constexpr int kPaletteFileUnreadable = 7027;  // The palette file could not be read...
inline constexpr int kPaletteFileUnwritable = 7028;  // The palette file could not be written.
// Contact-sheet windows.
inline constexpr int kSheetOpening = 5000;  // Opening files...
inline constexpr int kSheetRefreshing = 5313;  // Making thumbnails...
inline constexpr int kSheetKindOther = 8612;  // File
inline constexpr int kSheetKindJournal = 8615;  // Project
inline constexpr int kSheetKindScript = 8616;  // Catalog
inline constexpr int kSheetStatusOneImage = 8901;  // %s  %d x %d  %s
inline constexpr int kSheetStatusNoneSelected = 8902;  // %s in %d files
inline constexpr int kSheetStatusSeveralSelected = 8903;  // %s in %d selected files
inline constexpr int kSheetStatusOneOther = 8904;  // %s  %s
inline constexpr int kSheetDeleteSeveral = 9005;  // Delete the %d selected files?
inline constexpr int kSheetDeleteOne = 9006;  // Delete the selected file?
inline constexpr int kSheetSeveralPages = 10001;  // A selected file holds several pages...
inline constexpr int kSheetOpenFailed = 10003;  // The file could not be opened...
inline constexpr IdRange kSearchComparisons{7100, 7};  // contains .. after
inline constexpr IdRange kSearchKinds{7107, 5};  // File name .. File size
inline constexpr int kSearchBadName = 11001;  // Type a file name...
inline constexpr int kSearchBadDate = 11002;  // Type a date...
inline constexpr int kSearchBadSize = 11003;  // Type a size...
inline constexpr int kSearchTypeTiff = 1580;  // TIFF (*.tif)
inline constexpr int kSearchTypePcx = 1582;  // PCX and DCX
inline constexpr int kSearchTypeBmp = 1583;  // Windows bitmap
inline constexpr int kSearchTypeEps = 1584;  // Encapsulated PostScript
inline constexpr int kSearchTypePict = 1585;  // Macintosh PICT
inline constexpr int kSearchTypeGif = 1587;  // GIF
inline constexpr int kSearchTypeJpeg = 1591;  // JPEG
inline constexpr int kSearchTypeAnyImage = 1596;  // All image files
inline constexpr int kSearchTypeTarga = 1598;  // Targa
inline constexpr int kSearchTypeProject = 1599;  // Project
inline constexpr int kSearchTypeLayered = 1600;  // Layered document
inline constexpr int kSearchTypeScitex = 1603;  // Scitex CT
inline constexpr int kSearchAnyDrive = 7112;  // (all mounted volumes) label
}  // namespace str

// Dialog templates.
namespace dlg {
inline constexpr int kAboutVistrl = 100;  // About Vistrl
inline constexpr int kAbout = 106;  // About
inline constexpr int kProgressBox = 129;  // Working
inline constexpr int kNewImage = 136;  // New Image
inline constexpr int kToolOptions = 142;  // Tool Options
inline constexpr int kClone143 = 143;  // Clone
inline constexpr int kSelectionFeather = 218;  // Feather
inline constexpr int kColourBalance = 219;  // Colour Balance
inline constexpr int kColorPicker = 233;  // Colour
inline constexpr int kModeBitmap = 236;  // Black and White
inline constexpr int kModeGreySize = 237;  // Grey from a bitmap
inline constexpr int kBucketOptions = 239;  // Bucket Options
inline constexpr int kTiffOptions = 241;  // TIFF Options
inline constexpr int kMosaic = 243;  // Mosaic
inline constexpr int kMatrix = 244;  // Matrix Filter
inline constexpr int kEmboss = 245;  // Emboss
inline constexpr int kAddNoise = 246;  // Add Noise
inline constexpr int kMemory = 250;  // Memory and Spill Files
inline constexpr int kQuake = 257;  // Quake
inline constexpr int kZigZag = 258;  // ZigZag
inline constexpr int kEpsOptions = 264;  // EPS Options
inline constexpr int kBlackGeneration = 270;  // Black Generation
inline constexpr int kJpegOptions = 272;  // JPEG Options
inline constexpr int kInkSet = 274;  // Printing Inks
inline constexpr int kColourAdjust = 275;  // Colour Adjust
inline constexpr int kPixelInfo = 283;  // Pixel
inline constexpr int kModeGreyConfirm = 284;  // Grey from colour
inline constexpr int kModeIndexed = 285;  // Indexed Colour
inline constexpr int kBrightnessContrast = 286;  // Brightness and Contrast
inline constexpr int kThreshold = 288;  // Threshold
inline constexpr int kPosterize = 289;  // Posterize
inline constexpr int kHueRange = 290;  // Hue, Saturation and Brightness
inline constexpr int kSelectionRectangleOptions = 292;  // Rectangle Selection Options
inline constexpr int kSelectionEllipseOptions = 293;  // Ellipse Selection Options
inline constexpr int kSelectionPolygonOptions = 294;  // Polygon Selection Options
inline constexpr int kSelectionLassoOptions = 295;  // Lasso Options
inline constexpr int kSelectionColourOptions = 297;  // Colour Selection Options
inline constexpr int kSelectionBorder = 298;  // Border
inline constexpr int kBlur = 299;  // Gaussian Blur
inline constexpr int kUnsharp = 300;  // Unsharp Mask
inline constexpr int kColourize = 317;  // Colourize
inline constexpr int kZoom = 320;  // Zoom
inline constexpr int kFileInfoPhotoCdRecord = 327;  // Photo CD Image Information
inline constexpr int kFileInfoPhotoCdFile = 328;  // Photo CD File Information
inline constexpr int kFileInfoJournal = 329;  // Project Information
inline constexpr int kFileInfoListed = 330;  // Image Information
inline constexpr int kFileInfoNumber = 331;  // File Information
inline constexpr int kFileInfoLengths = 332;  // Sheet File Information
inline constexpr int kGamma = 340;  // Gamma
inline constexpr int kMagicWandOptions = 343;  // Magic Wand Options
inline constexpr int kOpenChooser = 363;  // Open Contact Sheet
inline constexpr int kStartupActions = 369;
inline constexpr int kPaperTexture = 392;  // Paper Texture
inline constexpr int kFullScreen = 394;
inline constexpr int kInkImpurities = 403;  // Ink Impurities
inline constexpr int kRectangle500 = 500;  // Rectangle
inline constexpr int kColourEraser515 = 515;  // Colour Eraser
inline constexpr int kColourEraser516 = 516;  // Colour Eraser
inline constexpr int kWhiteout608 = 608;  // Whiteout
inline constexpr int kZoom609 = 609;  // Zoom
inline constexpr int kNavigate610 = 610;  // Navigate
inline constexpr int kSelection611 = 611;  // Selection
inline constexpr int kNavigate612 = 612;  // Navigate
inline constexpr int kDropper613 = 613;  // Dropper
inline constexpr int kBrush614 = 614;  // Brush
inline constexpr int kBucket615 = 615;  // Bucket
inline constexpr int kFountain616 = 616;  // Fountain
inline constexpr int kRetouch617 = 617;  // Retouch
inline constexpr int kClone619 = 619;  // Clone
inline constexpr int kWhiteout620 = 620;  // Whiteout
inline constexpr int kBucket621 = 621;  // Bucket
inline constexpr int kZoom622 = 622;  // Zoom
inline constexpr int kNavigate623 = 623;  // Navigate
inline constexpr int kDropper624 = 624;  // Dropper
inline constexpr int kSelection625 = 625;  // Selection
inline constexpr int kToolOptionBarAlt = 626;  // Tool Options
inline constexpr int kFountain627 = 627;  // Fountain
inline constexpr int kNavigate628 = 628;  // Navigate
inline constexpr int kBrush630 = 630;  // Brush
inline constexpr int kRetouch631 = 631;  // Retouch
inline constexpr int kMagicWand632 = 632;  // Magic Wand
inline constexpr int kMagicWand633 = 633;  // Magic Wand
inline constexpr int kText634 = 634;  // Text
inline constexpr int kText635 = 635;  // Text
inline constexpr int kFont = 1183;  // Font
inline constexpr int kRectangle1539 = 1539;  // Rectangle
inline constexpr int kShape1540 = 1540;  // Shape
inline constexpr int kShape1541 = 1541;  // Shape
inline constexpr int kPolygon1542 = 1542;  // Polygon
inline constexpr int kPolygon1543 = 1543;  // Polygon
inline constexpr int kLine1544 = 1544;  // Line
inline constexpr int kLine1545 = 1545;  // Line
inline constexpr int kCurve1546 = 1546;  // Curve
inline constexpr int kCurve1547 = 1547;  // Curve
inline constexpr int kBrush1548 = 1548;  // Brush
inline constexpr int kBucket1549 = 1549;  // Bucket
inline constexpr int kCurve1550 = 1550;  // Curve
inline constexpr int kShape1551 = 1551;  // Shape
inline constexpr int kRectangle1552 = 1552;  // Rectangle
inline constexpr int kPolygon1554 = 1554;  // Polygon
inline constexpr int kDropper1555 = 1555;  // Dropper
inline constexpr int kFountain1557 = 1557;  // Fountain
inline constexpr int kNavigate1558 = 1558;  // Navigate
inline constexpr int kNavigate1560 = 1560;  // Navigate
inline constexpr int kClone1561 = 1561;  // Clone
inline constexpr int kWhiteout1562 = 1562;  // Whiteout
inline constexpr int kSelection1563 = 1563;  // Selection
inline constexpr int kMagicWand1564 = 1564;  // Magic Wand
inline constexpr int kRetouch1565 = 1565;  // Retouch
inline constexpr int kText1567 = 1567;  // Text
inline constexpr int kZoom1568 = 1568;  // Zoom
inline constexpr int kLine1569 = 1569;  // Line
inline constexpr int kColourEraser1570 = 1570;  // Colour Eraser
inline constexpr int kRotate = 230;  // Rotate
inline constexpr int kResample = 238;  // Resample
inline constexpr int kCanvasSize = 304;  // Canvas Size
inline constexpr int kResolution = 305;  // Resolution
inline constexpr int kPrintSize = 316;  // Print Size
inline constexpr int kFountainOptions = 240;  // Fountain Options
inline constexpr int kColourPalette = 217;  // Colour Palette
inline constexpr int kColourArrayEditor = 700;  // Edit Colours
inline constexpr int kRevert = 309;  // Revert
inline constexpr int kDiscList = 370;  // Choose a Photo CD Disc
inline constexpr int kSearchCriteria = 371;  // Find Files
}  // namespace dlg

// Menus.
namespace menu {
inline constexpr int kMain = 2;  // 2-main.rc
inline constexpr int kImage = 3;  // 3-image.rc
inline constexpr int kImageContext = 133;  // 133-context.rc
inline constexpr int kSelectionContext = 134;  // 133-context.rc
inline constexpr int kSheetContext = 132;  // 132-sheet-context.rc
}  // namespace menu

// Keyboard accelerators.
namespace accel {
inline constexpr int kMain = 2;  // 2-main.rc
inline constexpr int kImage = 3;  // 3-image.rc
}  // namespace accel

// Bitmaps (pictures, icons, image strips).
namespace bmp {
inline constexpr int kMainToolBar = 2;  // main_toolbar_2.png
inline constexpr int kProgramIcon = 3;  // program_icon_3.png
inline constexpr int kSplash = 113;  // splash_113.png
inline constexpr int kPreviewBuiltin = 128;
inline constexpr int kModeCombo0 = 139;  // mode_139.png
inline constexpr int kToolButton = 200;
inline constexpr int kSettingsRestore = 524;  // settings_524.png
inline constexpr int kSettingsSave = 525;  // settings_525.png
inline constexpr int kFlyoutMark = 540;  // flyout_mark_540.png
inline constexpr int kFace1002 = 1002;  // face_1002.png
inline constexpr int kFace1003 = 1003;  // face_1003.png
inline constexpr int kFace1011 = 1011;  // face_1011.png
inline constexpr int kFace1013 = 1013;  // face_1013.png
inline constexpr int kFace1014 = 1014;  // face_1014.png
inline constexpr int kFace1016 = 1016;  // face_1016.png
inline constexpr int kFace1023 = 1023;  // face_1023.png
inline constexpr int kFace1024 = 1024;  // face_1024.png
inline constexpr int kFace1050 = 1050;  // face_1050.png
inline constexpr int kFace1052 = 1052;  // face_1052.png
inline constexpr int kFace1055 = 1055;  // face_1055.png
inline constexpr int kFace1063 = 1063;  // face_1063.png
inline constexpr int kFace1065 = 1065;  // face_1065.png
inline constexpr int kFace1066 = 1066;  // face_1066.png
inline constexpr int kFace1068 = 1068;  // face_1068.png
inline constexpr int kFace1072 = 1072;  // face_1072.png
inline constexpr int kFace1076 = 1076;  // face_1076.png
inline constexpr int kFace1077 = 1077;  // face_1077.png
inline constexpr int kModeCombo1 = 1082;  // mode_1082.png
inline constexpr int kModeCombo3 = 1083;  // mode_1083.png
inline constexpr int kModeCombo4 = 1084;  // mode_1084.png
inline constexpr int kModeCombo6 = 1085;  // mode_1085.png
inline constexpr int kModeCombo5 = 1086;  // mode_1086.png
inline constexpr int kFace1088 = 1088;  // face_1088.png
inline constexpr int kFace1089 = 1089;  // face_1089.png
inline constexpr int kFace1090 = 1090;  // face_1090.png
inline constexpr int kFace1091 = 1091;  // face_1091.png
inline constexpr int kFace1092 = 1092;  // face_1092.png
inline constexpr int kFace1093 = 1093;  // face_1093.png
inline constexpr int kFace1094 = 1094;  // face_1094.png
inline constexpr int kFace1095 = 1095;  // face_1095.png
inline constexpr int kFace1096 = 1096;  // face_1096.png
inline constexpr int kFace1097 = 1097;  // face_1097.png
inline constexpr int kFace1098 = 1098;  // face_1098.png
inline constexpr int kFace1099 = 1099;  // face_1099.png
inline constexpr int kFace1100 = 1100;  // face_1100.png
inline constexpr int kFace1101 = 1101;  // face_1101.png
inline constexpr int kFace1102 = 1102;  // face_1102.png
inline constexpr int kFace1103 = 1103;  // face_1103.png
inline constexpr int kFace1104 = 1104;  // face_1104.png
inline constexpr int kFace1105 = 1105;  // face_1105.png
inline constexpr int kFace1106 = 1106;  // face_1106.png
inline constexpr int kModeCombo2 = 1130;  // mode_1130.png
inline constexpr int kFace1131 = 1131;  // face_1131.png
inline constexpr int kSharedImageList = 1134;  // image_ops_1134.png
inline constexpr int kStatusImagesSecond = 1411;  // status_1411.png
inline constexpr int kStatusImagesFirst = 1412;  // status_1412.png
inline constexpr int kNoPreview = 16002;  // no_preview_16002.png
}  // namespace bmp

}  // namespace rid
