// The slide host: the context every slide of one show shares (the project's
// file accessor, the screen size, the text producer, the video clip
// wrappers, callbacks into the show's owner) and the resolver of virtual
// picture names. Slide objects ask the file accessor for pictures such as
// "Shadow: ...", "Text: ..." or "TextWithSize:..."; the host's resolver,
// registered with the accessor, makes them on demand instead of reading
// files.
//
// The resolver consults a table of name prefixes; units that make further
// kinds of virtual pictures (buttons, preset masks) add their rows at
// initialisation through RegisterVirtualImageKind.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "formats/objtext/kxIni.h"
#include "gpu/proxy/DrawTree.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/images/kxImageTags.h"
#include "slides/generators/ButtonGenerator2.h"
#include "slides/generators/ColorGradeTexture.h"
#include "slides/generators/MaskGenerator.h"
#include "slides/generators/ShadowGenerator2.h"
#include "slides/keyframes/kxZylKeyFrames.h"
#include "slides/objects/kxZylTypes2.h"
#include "text/images/kxTextImage.h"
#include "text/macros/Zyl_MacrosToTextParser.h"
#include "text/producers/kxZylTextThread.h"

namespace tamrel {

class T3DScreen;
class T3DTexture;
class TBitmap;
class TColorProfile;
class TSysBitmap;
class TCustomColorGradeTexture;
class TFileAccessor;
class TImage;
class TImageNameRegistration;
class TIniList;
class TTextProducer;
class TTextTransformer;
struct TGlyphDrawParams;
class TZylObject;
class TZylSlide;
class TZylSlideHost;

// What a video object shares per clip: the registry key under which the
// host finds it (the slide's loop index, ':' and the clip GUID).
class TAbstractExtractorWrapper : public TRefObject {
public:
  UString Key;
};

// (sender, object, cancel): asks the process's load-progress callback and
// sets cancel when it answers false.
void HostLoadCallback(TRefObject* sender, TRefObject* object, bool& cancel);

// The size in pixels of a slide-effect buffer.
using TEffectBufferSizeCallback = TMethod<TPoint()>;
// The picture resource number index of the current effect, or nil.
using TEffectResourceCallback = TMethod<TRef<TImage>(uint8_t index)>;
// A named section of the project document, or nil.
using TStoreLookupCallback = TMethod<TIniList*(const UString& name)>;
// Whether an object seen edge-on may still be hit.
using TDegenerateHitCallback = TMethod<bool(TRefObject* object)>;

// A maker of one kind of virtual picture: the picture of a whole name that
// starts with its prefix, or nil. Runs on whichever thread asks for the name.
using TVirtualImageMaker = TMethod<TRef<TImage>(TZylSlideHost* host, const UString& name)>;
// Adds a kind to every host's resolver, after the kinds registered before
// it; called from unit initialisations only. Prefixes compare
// case-sensitively, the first match decides.
void RegisterVirtualImageKind(const UString& prefix, TVirtualImageMaker maker);
// Forgets the kinds registered after the first count (unit finalisations).
int32_t VirtualImageKindCount();
void TruncateVirtualImageKinds(int32_t count);

class TZylSlideHost : public TRefObject {
public:
  // With ownsAccessor the host takes over the caller's reference to the
  // accessor; otherwise it adds its own.
  TZylSlideHost(TFileAccessor* accessor, bool ownsAccessor, const UString& buttonsPath,
                TEffectBufferSizeCallback effectBufferSize, TStoreLookupCallback storeLookup,
                TEffectResourceCallback effectResource);
  void Cleanup() override;

  // The first wrapper with exactly that key, with a reference for the
  // caller, or nil. The list holds no references: a wrapper is added by its
  // creator and removes itself in its clean-up.
  TRef<TAbstractExtractorWrapper> FindClipWrapper(const UString& key);
  void AddClipWrapper(TAbstractExtractorWrapper* wrapper);
  void RemoveClipWrapper(TAbstractExtractorWrapper* wrapper);
  int32_t ClipWrapperCount();

  // EffectBufferSizeCallback's answer; (0, 0) without one.
  TPoint GetEffectBufferSize() const;
  // The picture of a path below ButtonsPath, its separators turned into the
  // kind ButtonsPath uses.
  TRef<TImage> OpenButtonPicture(const UString& relativePath);
  // The picture of a virtual name, or nil for names no kind serves.
  TRef<TImage> ResolveVirtualImage(const UString& name);

  TFileAccessor* FileAccessor() const noexcept { return fFileAccessor.Get(); }
  TTextProducer* TextProducer() const noexcept { return fTextProducer.Get(); }
  const UString& ButtonsPath() const noexcept { return fButtonsPath; }
  TEffectResourceCallback EffectResourceCallback() const noexcept { return fEffectResourceCallback; }
  TStoreLookupCallback StoreLookupCallback() const noexcept { return fStoreLookupCallback; }
  // Guards the host's shared producers: virtual pictures of one host are
  // made by several threads (slide loader, render and drawing threads).
  // Never held while the file accessor is asked for another picture, which
  // may be made under that name's own lock on another thread.
  std::mutex& ProducerLock() noexcept { return fProducerLock; }

  // Progress adapters bound to the producers the host creates.
  void OnShadowProgress(TRefObject* sender, bool& stop, double progress);
  void OnTextProgress(TTextProducer* sender, bool& stop);

  int32_t SlidesCount = 0;
  // Needed picture sizes are multiplied by this before a texture level is
  // chosen: the single 1.3333 widened.
  double TextureOversampling = static_cast<double>(1.3333f);
  TPoint ScreenSize{1920, 1080};
  TRef<TRefObject> ViewportDefaultContent;
  // Made by the first "PresetedMask:" name, under ProducerLock.
  TRef<TMaskGenerator> MaskGenerator;
  // The button theme producers and the custom button faces' generator,
  // made on first use under ProducerLock.
  TRef<TButtonProducerHost> ButtonProducerHost;
  TRef<TButtonFaceGenerator> ButtonGenerator;
  TDegenerateHitCallback DegenerateHitCallback;
  // The output profile of object colours under colour management; nil: the
  // default output profile.
  TRef<TColorProfile> ColorProfile;
  // For the video clips: hardware decoding and decoding on worker threads;
  // off until the owner sets them.
  bool UseHardware = false;
  bool MultiThread = false;

private:
  TRef<TImage> ImageFromVirtualName(TFileAccessor* accessor, const UString& name);
  // The font cache key of the project ("ExeGUID"), empty when it has none.
  void ApplyFontCacheKey();

  TRef<TFileAccessor> fFileAccessor;
  UString fButtonsPath;
  TEffectBufferSizeCallback fEffectBufferSizeCallback;
  TStoreLookupCallback fStoreLookupCallback;
  TEffectResourceCallback fEffectResourceCallback;
  TRef<TImageNameRegistration> fResolverRegistration;
  TRef<TTextProducer> fTextProducer;
  std::mutex fProducerLock;
  std::mutex fClipLock;
  std::vector<TAbstractExtractorWrapper*> fClipWrappers;  // not held
};

// --- The slide object tree ---

// 3 x 3 singles in the row-vector convention: v maps to v * M, so the rows
// are the images of the unit axes.
using TMatrix3 = std::array<std::array<float, 3>, 3>;

// Row i of the result is row i of a times b.
TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b) noexcept;
// The row vector times the matrix.
T3DVector TransformVector3(T3DVector v, const TMatrix3& m) noexcept;
// Unit length; the zero vector when the length is at most 0.000001.
T3DVector Normalize3D(T3DVector v) noexcept;
// min(A.Width / B.Width, A.Height / B.Height); 0 when B has a zero side.
double FitFactor(TFloatSize a, TFloatSize b) noexcept;
// Stores the value; true when it moved by more than 0.000001.
bool SetIfChanged(float& target, float value) noexcept;

// Readiness of an object for a time: 2 loaded, 1 partly, 0 not ready.
int32_t CombineReadiness(int32_t a, int32_t b) noexcept;

enum : uint8_t { kFitNone = 0, kFitPlaceInto = 1, kFitCover = 2 };
// An object's fit mode from its "FitMode" item (a name or an index);
// kFitPlaceInto when it has none.
uint8_t FitModeOf(const TIniItem* item);
enum : uint8_t { kPosAbsolute = 0, kPosPercent = 1 };

// Accepts or refuses an object that a hit test found (bound to its data).
using THitFilter = TMethod<bool(TZylObject* object)>;

// Holds one reference-counted picture and drops it in its clean-up.
class TImageWrapper : public TRefObject {
public:
  explicit TImageWrapper(TRef<TImage> image);
  void Cleanup() override;
  TImage* Image() const noexcept { return fImage.Get(); }

private:
  TRef<TImage> fImage;
};

// Turns a key frame's colour-filter chain (and a lookup table to start
// from) into a GPU lookup texture, and makes the texture again only when
// the chain, its revision text or the lookup kind changed.
class TColorGradeWrapper : public TRefObject {
public:
  explicit TColorGradeWrapper(TKeyFrameLink* source);
  void Cleanup() override;

  // Holds the chain; a new chain or an edited one (another revision text)
  // marks the texture dirty.
  void SetSource(TKeyFrameLink* source);
  // kind: the chain's lookup kind (3 needs a volume texture). lookup, when
  // given, is the table the texture starts from. Nil while the screen is
  // not ready.
  T3DTexture* GetTexture(T3DScreen* screen, uint8_t kind, TBitmap* lookup);

  TCustomColorGradeTexture* Texture() const noexcept { return fTexture.Get(); }
  TKeyFrameLink* Source() const noexcept { return fSource.Get(); }
  const TByteString& Signature() const noexcept { return fSignature; }
  bool Dirty() const noexcept { return fDirty; }

private:
  TRef<TCustomColorGradeTexture> fTexture;
  TByteString fSignature;
  TRef<TKeyFrameLink> fSource;
  bool fDirty = true;
};

// The draw-tree node that carries an object's parameters: the props and
// the object point at each other (the props hold no reference).
class TZylParams : public TDrawItem {
public:
  // Placement at the current time, with the descendants when recursive.
  virtual void CalcGeometry(bool recursive) = 0;
  // Where key-frame origins lie on the show's time line, in ms.
  virtual double GetTimeOrigin(uint8_t kind) = 0;
  // The current Opacity value.
  float GetOpacity() override;

  TZylObjectProps* Props() const noexcept { return fProps.Get(); }

protected:
  TRef<TZylObjectProps> fProps;
};

// A node of a slide's object tree. The parent's child list holds the
// references; Parent is plain.
class TZylObject : public TZylParams {
public:
  TZylObject(TZylObject* parent, TZylObjectProps* props);
  void Cleanup() override;

  // The drawer's questions.
  bool IsChanged() override;
  float GetBlurAmount() override;
  float GetOpacity() override;
  bool UsesGroupOpacity() override;
  bool UsesGroupColorGrade() override;
  bool GetBlurSwitch() override;
  int32_t GetBlurKind() override { return BlurMode; }
  double GetBlurParam1() override;
  double GetBlurParam2() override;
  void GetColorGrade(TColorGradeParams& grade, TCustom3DDrawer* drawer) override;
  void FrameDone() override;
  void Draw(TCustom3DDrawer* drawer) override;
  void PrepareAtTime(TCustom3DDrawer* drawer, double time1, double time2) override;

  void CalcGeometry(bool recursive) override;
  double GetTimeOrigin(uint8_t kind) override;
  virtual TFloatSize GetParentSize();
  virtual T3DBasis GetParentBasis();
  // The screen point on the object's plane as (u, v), and whether it lies
  // in the object's rectangle (edges included).
  virtual bool MapScreenPoint(float& u, float& v, TFloatPoint point);
  // The object's own content; the subclasses' main operation.
  virtual void DrawContent(TCustom3DDrawer* /*drawer*/) {}
  // Drawn first, the object will cover every pixel of the viewport with
  // opaque content and nothing else: what lies under it stays unseen.
  virtual bool CoversSlideOpaquely(TCustom3DDrawer* /*drawer*/) { return false; }
  // The last DrawContent drew the content it covers the slide with.
  virtual bool ContentDrawn() const { return true; }
  // The object's own colour-grade lookup, a 32 x 1024 colour-cube bitmap
  // (images and videos have one); nil: none.
  virtual TRefObject* OwnColorGrade() { return nullptr; }
  virtual void CreateChildren();
  virtual void ReadParams();
  // ReadParams, then CreateChildren; reread tells that the block is read
  // again for an existing object.
  virtual void LoadFromProps(bool reread);
  virtual void UpdateTime(bool recursive, double time);
  // The source picture's whole-pixel size; (0, 0) here.
  virtual TPoint GetContentSize() { return {0, 0}; }
  virtual void SetPressed(bool pressed) { Pressed = pressed; }
  virtual TZylSlideHost* GetHost();
  // The root of the tree; raises when it is not a slide.
  virtual TZylSlide* GetSlide();
  virtual bool CanHitDegenerate();
  virtual TFloatSize GetSize() { return Size; }
  virtual void PrepareTextures(TCustom3DDrawer* drawer);
  virtual int32_t GetReadiness(TCustom3DDrawer* drawer, double time);
  // The topmost object at the screen point that the filter accepts (nil:
  // any), children before their parent; point receives its (u, v).
  virtual TZylObject* FindObjectAt(TFloatPoint& point, THitFilter filter, float x, float y);
  // With deep, FindObjectAt without filter; else this object alone.
  virtual TZylObject* HitTest(TFloatPoint& point, bool deep, float x, float y);
  virtual void SetTime(bool recursive, double time);
  // Records what the next CalcGeometry compares against.
  virtual void FinishFrame(bool recursive);

  // Tree.
  int32_t ChildCount() const noexcept { return static_cast<int32_t>(fChildren.size()); }
  TZylObject* GetChild(int32_t index) const noexcept;
  // The list takes a reference; RemoveChild drops it.
  void AddChild(TZylObject* child);
  void RemoveChild(TZylObject* child);
  int32_t IndexInParent() const noexcept;
  TZylObject* Parent() const noexcept { return fParent; }
  // The props' GUID as text.
  UString GetName() const;

  void SetShadowEnable(bool value);
  void SetShadowDistance(float value);
  void SetShadowAngle(double value);
  void SetTreeNode(bool value) { TreeNode = value; }
  void SetSourceSize(TFloatSize size) { Size = size; }

  double GetBeginTime();
  double GetEndTime();
  // Whether the colour key-frame state differs from the one last drawn.
  bool KeyFramesMoved() const;
  // Whether key-frame colour filters apply at the Color group's cursor.
  bool ColorFiltersApply() const;

  // Geometry.
  void CalcMatrix(T3DVector& x, T3DVector& y, T3DVector& z);
  TMatrix3 GetLocalMatrix() const;
  T3DPoint CalcPosition();
  // Whether the face the camera sees may be drawn, as CalcGeometry placed
  // the object.
  bool IsFaceShown() const noexcept;
  // Top-left, top-right, bottom-right, bottom-left, moved outwards by margin.
  void GetCorners(T3DPoint (&corners)[4], float margin);
  void GetScreenCorners(TFloatPoint (&corners)[4], float margin);
  void CollectKeyFrameTimes(std::vector<TZylKeyFrame*>& list);
  void ResetMaxExtent();
  void UpdateMaxExtent();
  void UpdateTextureSize(bool report, bool& changed);
  // Hook for the text object: its TextureSize moved.
  virtual void TextureSizeChanged() {}

  float CurrentAngle() const noexcept { return Value(kParamAngle); }
  float CurrentAngleX() const noexcept { return Value(kParamAngleX); }
  float CurrentAngleY() const noexcept { return Value(kParamAngleY); }
  TFloatPoint CurrentCenter() const noexcept { return {Value(kParamCenterX), Value(kParamCenterY)}; }
  TFloatPoint CurrentPos() const noexcept { return {Value(kParamPosX), Value(kParamPosY)}; }
  float CurrentPosZ() const noexcept { return Value(kParamPosZ); }
  float CurrentScaleX() const noexcept { return Value(kParamScaleX); }
  float CurrentScaleY() const noexcept { return Value(kParamScaleY); }
  float CurrentZoom() const noexcept { return Value(kParamFrameS); }
  float CurrentOffsX() const noexcept { return Value(kParamFrameX); }
  float CurrentOffsY() const noexcept { return Value(kParamFrameY); }

  UString Name;
  bool TranspForClick = false;
  UString Action;
  bool ShadowEnable = false;
  float ShadowDistance = 0;
  double ShadowAngle = 0;
  TColor ShadowColor = 0;  // red, green, blue
  float ShadowOpacity = 59;
  TFloatSize MaxExtent{0, 0};
  double NearestDepth = 0;
  double SinX = 0, CosX = 1, SinY = 0, CosY = 1, SinZ = 0, CosZ = 1;
  double ScaleFactorX = 0, ScaleFactorY = 0;
  TFloatSize TextureSize{0, 0};
  bool HideFront = false, HideBack = false;
  bool ChildInvis = false;
  bool TreeNode = false;
  bool IsSplitter = false;
  int32_t BlurMode = 0;
  TMatrix3 WorldMatrix{};
  TFloatSize Size{0, 0};
  TRef<ShadowGenerator2::TShadowParams> Shadow;
  TColor ShadowColorOut = 0;
  TFloatPoint RectOrigin{0, 0};
  bool InTime = false;
  float DrawnOpacity = 0, DrawnBlur = 0;
  TFloatRect DrawnContentRect{0, 0, 0, 0};
  double DrawnFrac = 0;
  int32_t DrawnLo = 0;
  bool DrawnHasGrades = false;
  T3DBasis Basis{};
  bool Pressed = false;
  bool BasisValid = false;
  bool Hidden = false;
  bool NestedOpacity = false;
  bool NestedColorisation = false;
  // One colour-grade wrapper per key frame (index = key-frame index), kept
  // from frame to frame so that a lookup texture is made only when needed.
  std::vector<TRef<TColorGradeWrapper>> ColorGrades;
  TBorderParams Border;
  TBorderParams FrameBorder;
  TColor BorderColorOut = 0;
  TFloatPoint BorderOffset{0, 0};
  TFloatSize ContentSize{0, 0};
  TFloatRect ContentRect{0, 0, 0, 0};
  uint8_t FitMode = kFitPlaceInto;
  uint8_t PosMode = kPosPercent;
  // Read and kept: the pivot is taken in percent whatever it says.
  uint8_t CenterMode = kPosPercent;

protected:
  float Value(int32_t param) const noexcept { return fProps->Value(param); }
  // The rest of CalcGeometry once ScaleFactorX and ScaleFactorY are set:
  // matrix, basis, rectangle origin, picture framing, hiding and the redraw
  // flag (texts set their own scale factors).
  void PlaceAtScale(bool recursive);
  // The point of the parent's basis that Pos moves the object's pivot from:
  // the parent's pivot, unless the object places itself in the parent.
  virtual TFloatPoint PlacementOrigin() { return {0, 0}; }
  // Whether ShadowEnable defaults to on for this kind (text objects).
  virtual bool ShadowOnByDefault() const { return false; }

private:
  void DrawChildren(TCustom3DDrawer* drawer);
  // The wrapper slot of a key frame, the list grown to hold it.
  TRef<TColorGradeWrapper>& WrapperAt(int32_t index);
  // Drops the children, which forget this parent and their props.
  void ReleaseChildren();

  TZylObject* fParent;
  std::vector<TRef<TZylObject>> fChildren;
  // The camera sees the front (CalcGeometry).
  bool fFrontFacing = true;
  // The angles the sines and cosines were taken of.
  float fTrigAngles[3] = {0, 0, 0};
  bool fTrigValid = false;
};

// The value of one animated parameter at a key frame; the parameter's
// default when the key frame does not set its group.
float KeyFrameParam(const TZylKeyFrame* keyFrame, int32_t param);

// A slide's background (and backdrop): a solid colour, a two-colour
// gradient or a picture tiled across the slide. Colours are red, green and
// blue without alpha; the display colours are them in the output profile.
enum : uint8_t { kBackSolid = 0, kBackHGradient = 1, kBackVGradient = 2, kBackPicture = 3 };
// Fill kinds of the drawer's box record that boxes and backgrounds use; a
// gradient runs from Color1 to Color2.
enum : uint8_t {
  kFillTLBRGradient = 0,  // top-left to bottom-right
  kFillTRBLGradient = 1,  // top-right to bottom-left
  kFillVGradient = 5,
  kFillHGradient = 6,
  kFillSolid = 8
};
struct TSlideBackground {
  uint8_t Style = kBackSolid;
  UString PictureName;
  float PictureSize = 100;  // percent; at 100 the picture covers the slide
  TColor Color1 = 0, Color2 = 0;
  TColor DisplayColor1 = 0, DisplayColor2 = 0;
};

// Reads the background keys ("bstyle", "bcolor", "bfn", "bsize",
// "bcolorstyle", "bcolor1", "bcolor2"), each preceded by the prefix, into
// the record; keys that are missing leave the record's values.
void ReadBackgroundKeys(TIniList* list, const UString& prefix, TSlideBackground& record);

// The root of one slide's object tree: its place on the show's time line,
// the measuring pass that sizes its pictures, and its drawing.
class TZylSlide : public TZylObject {
public:
  TZylSlide(TZylSlideHost* host, int32_t loopIndex, TRefObject* owner);
  void Cleanup() override;

  void Draw(TCustom3DDrawer* drawer) override;
  void CalcGeometry(bool recursive) override;
  double GetTimeOrigin(uint8_t kind) override;
  TFloatSize GetParentSize() override { return Size; }
  T3DBasis GetParentBasis() override;
  bool MapScreenPoint(float& u, float& v, TFloatPoint point) override;
  void UpdateTime(bool recursive, double time) override;
  TZylSlideHost* GetHost() override { return fHost; }
  TZylSlide* GetSlide() override { return this; }
  void PrepareTextures(TCustom3DDrawer* drawer) override;
  void SetTime(bool recursive, double time) override;
  // Percent; 100 for a slide.
  virtual float GetSlideOpacity() { return 100; }

  // Builds the slide from the project document: the "Main" section, the
  // slide's own section and "Times". With copyLists the slide keeps its own
  // copies of the three; with keepTimes BeginTime and EndTime stay as set.
  void Load(TIniList* mainList, TIniList* slideSection, TIniList* timesList, bool copyLists, int32_t slideIndex,
            double beginEffectLength, double endEffectLength, bool keepTimes);
  double GetFullDuration() const noexcept { return EndTime - BeginTime + EndEffectLength; }
  // (Width / 2, Height / 2, -Height): the camera objects are projected from.
  T3DPoint GetEyePoint() const noexcept;
  // The largest on-screen size of every object over the key-frame times,
  // once per load.
  void MeasureObjectSizes(bool report);
  void SetMeasureSize(TFloatSize size);
  // Objects of other trees drawn under (back) and over (front) a backdrop
  // layer whose opacity is 0 .. 1; either tree may be nil.
  void SetBackdropObjects(TZylObject* backTree, TZylObject* frontTree);
  void SetBackdropOpacity(float opacity) { BackdropOpacity = opacity; }
  // The backdrop record, converted like the background.
  void SetBackdrop(uint8_t style, TColor color1, TColor color2, const UString& pictureName, float opacity,
                   float pictureSize);

  // Resets Background and reads it from the slide section, or from the
  // "opt_" keys of "Main" when the section's "bstyle" is 0 or missing.
  void ReadBackground(TIniList* mainList, TIniList* slideSection);
  // Setters that mark the slide changed only when the value differs.
  void SetBackgroundStyle(uint8_t style);
  void SetBackgroundColor1(TColor color);
  void SetBackgroundColor2(TColor color);
  void SetBackgroundPicture(const UString& name);
  void SetBackgroundSize(float percent);
  // Draws the record under the slide's screen rectangle at alpha 0..255.
  void DrawBackground(TCustom3DDrawer* drawer, const TFloatPoint (&corners)[4], const TSlideBackground& record,
                      uint8_t alpha);
  // The prepared picture of a picture record and its tile size in slide
  // units, or nil. The slide keeps the last two pictures.
  TImage* GetBackgroundImage(const TSlideBackground& record, float& tileW, float& tileH);
  // The output colour of a background colour (itself without colour
  // management).
  TColor DisplayColor(TColor color) const;
  bool ColorManaged() const noexcept { return fColorManaged; }

  TRefObject* Owner() const noexcept { return fOwner; }
  int32_t LoopIndex() const noexcept { return fLoopIndex; }
  bool Measured() const noexcept { return fMeasured; }
  const std::vector<TZylKeyFrame*>& KeyFrameTimes() const noexcept { return fKeyFrameTimes; }

  double LocalTime = 0;
  TCustom3DDrawer* PreparedFor = nullptr;
  float BackdropOpacity = 0;
  bool InMeasure = false;
  double MeasureTime = 0;
  double LastTime = 0;
  TFloatSize MeasureSize{0, 0};
  int32_t SlideIndex = 0;
  double BeginTime = 0, EndTime = 0;
  double BeginEffectLength = 0, EndEffectLength = 0;
  TRef<TZylFilter> Filter;
  bool ForceUpdate = false;
  TSlideBackground Background;
  TSlideBackground Backdrop;
  // The prepared background pictures under their "SlideBg: " keys (a
  // picture that needed no reduction keeps its own name), at most two.
  struct TBackgroundImage {
    UString Key;
    TRef<TImage> Image;
  };
  std::vector<TBackgroundImage> BackgroundImages;
  // The lookup of the background picture's embedded profile; nil: none.
  TRef<TSysBitmap> ColorLookup;

private:
  void DrawBackdrop(TCustom3DDrawer* drawer);
  // The first child when it covers the viewport opaquely and the slide has
  // no backdrop objects; else nil.
  TZylObject* BackdropCover(TCustom3DDrawer* drawer);
  void UpdateDisplayColors(TSlideBackground& record) const;
  // The picture for the key, loaded, given its lookup and reduced.
  TRef<TImage> LoadBackgroundImage(const TSlideBackground& record, const UString& key);
  // The key-frame time scale of "ScaleMode" and "ScaleTimes"; none when
  // the times are not scaled.
  std::optional<double> TimeScale(TIniList* slideSection, double slideLength, double outgoing) const;

  TZylSlideHost* fHost;
  TRefObject* fOwner;
  int32_t fLoopIndex;
  TRef<TIniList> fMainCopy, fSectionCopy, fTimesCopy;
  bool fMeasured = false;
  std::vector<TZylKeyFrame*> fKeyFrameTimes;
  std::vector<TZylObject*> fBackdropBack, fBackdropFront;  // not held
  // The show's "Main" has a "ColorManagement" value.
  bool fColorManaged = false;
  // Draws the background picture through ColorLookup.
  TRef<TColorGradeWrapper> fBackgroundGrade;
};

// A dialog shown over the show: it draws only its objects, with its own
// opacity, and can be paused and hidden.
class TZylDialog : public TZylSlide {
public:
  using TZylSlide::TZylSlide;

  void Draw(TCustom3DDrawer* drawer) override;
  float GetSlideOpacity() override { return Opacity; }

  float Opacity = 100;  // percent
  UString DialogName;
  bool Paused = false;
  bool Visible = true;
  // Set once the dialog has been drawn.
  bool Drawn = false;
};

// The object of the kinds "Frame", "Box", "Splitter" and "Rectangle": a
// rectangle filled with one colour or a two-colour gradient, each colour
// with its own alpha, with an optional soft shadow. A splitter draws
// nothing: it marks where a slide's upper layer begins. A "Rectangle" is
// one colour ("Color", alpha its fourth component) over the fractions of
// its parent that "Left", "Top", "Width" and "Height" give (the whole
// parent by default), neither fitted nor moved by anything but its own
// key frames.
class TZylBox : public TZylObject {
public:
  enum : uint8_t { kSolid = 0, kHGradient = 1, kVGradient = 2, kTLBRGradient = 3, kTRBLGradient = 4 };

  using TZylObject::TZylObject;
  void Cleanup() override;

  void CalcGeometry(bool recursive) override;
  void DrawContent(TCustom3DDrawer* drawer) override;
  bool CoversSlideOpaquely(TCustom3DDrawer* drawer) override;
  void ReadParams() override;
  TFloatSize GetSize() override { return BoxSize; }
  void PrepareTextures(TCustom3DDrawer* drawer) override;
  // Nothing would be visible.
  bool IsTransparent();

  // Store and mark changed when the value differs; the display colours are
  // recomputed by the next ReadParams.
  void SetAntialiased(bool value);
  void SetFillMode(uint8_t mode);
  void SetColor1(TColor color);
  void SetColor2(TColor color);

  // The drawer's fill kind of FillMode.
  uint8_t FillKind() const noexcept;
  bool IsRectangle() const noexcept;

  TFloatSize BoxSize{0, 0};
  TRef<ShadowGenerator2::TShadow> BoxShadow;
  uint8_t FillMode = kSolid;
  TColor Color1 = 0xFF000000, Color2 = 0xFF000000;  // alpha in the top byte
  TColor DisplayColor1 = 0xFF000000, DisplayColor2 = 0xFF000000;
  bool Antialiased = false;
  TBoxDrawParams BoxFill;
  // A rectangle's part of its parent: left, top, right and bottom as
  // fractions of the parent's width and height.
  TFloatRect Fraction{0, 0, 1, 1};

protected:
  TFloatPoint PlacementOrigin() override;

private:
  // Makes the normalised shadow again when its parameters moved.
  void UpdateShadow();
};

// The object of the kinds "Image" and "AniImage": a project picture, a
// slide-effect buffer, a mask or one cell of a sprite sheet, with border,
// crop, colour lookup and a prepared soft shadow. Texts and buttons derive
// from it with pictures of their own.
// The "Filtering" key's values, indexed by TZylImage::kFilterNearest...
inline const UString kFilteringNames[] = {u"Nearest", u"Bilinear", u"Default"};

class TZylImage : public TZylObject {
public:
  static constexpr int32_t kNoImageIndex = static_cast<int32_t>(0x80000001u);
  enum : uint8_t { kFilterNearest = 0, kFilterBilinear = 1, kFilterDefault = 2 };
  // Sprite sheets larger than this many cells are cut down to it.
  static constexpr int32_t kMaxAnimCells = 65536;

  TZylImage(TZylObject* parent, TZylObjectProps* props);
  void Cleanup() override;

  bool IsChanged() override;
  void CalcGeometry(bool recursive) override;
  void DrawContent(TCustom3DDrawer* drawer) override;
  TRefObject* OwnColorGrade() override { return ColorLookup.Get(); }
  void ReadParams() override;
  TPoint GetContentSize() override;
  void PrepareTextures(TCustom3DDrawer* drawer) override;
  void FinishFrame(bool recursive) override;

  virtual void GetDrawParams(TImageDrawParams& params, TCustom3DDrawer* drawer);
  // Resolves the picture while none is held.
  virtual void LoadImage();
  // 100 while the group carries the opacity, else GetOpacity.
  virtual float DrawOpacity();

  // Setters that mark the object changed only when the value differs.
  void SetAntialiased(bool value);
  void SetFiltering(uint8_t value);
  void SetMipLodBias(float value);
  // These two also let the picture go, so the next LoadImage resolves again;
  // it is kept as PreviousPicture until its successor is in place.
  void SetImageName(const UString& value);
  void SetRestoreAlpha(int32_t value);
  void SetBorderParams(const TBorderParams& value);
  void SetAnimationParams(const TImageAnimationParams& value);

  bool IsAnimated() const noexcept { return Animation.AnimEnable; }
  // The sprite cell for the object's current time.
  int32_t CurrentFrame();
  void UpdateLayout();
  void UpdateShadow();
  void MarkImageTexture(TCustom3DDrawer* drawer);
  // The name handed to the file accessor.
  UString ResourceName();

  TImage* Picture() const noexcept { return fPicture.Get(); }
  TImage* PreviousPicture() const noexcept { return fPreviousPicture.Get(); }

  TRef<ShadowGenerator2::TShadow> PreparedShadow;
  bool JustLoaded = false;
  uint8_t ReplaceWithEffectBuffer = 0;
  int32_t RestoreAlpha = 0;
  bool Antialiased = true;
  uint8_t Filtering = kFilterDefault;
  int32_t SizeLevel = 0;
  float MipLodBias = -0.5f;
  TPoint PictureSize{0, 0};
  int32_t FrameIndex = 0;
  int32_t ImageIndex = kNoImageIndex;
  TFloatRect LayoutRect{0, 0, 0, 0};
  int32_t MarkedLevel = -1;
  TRef<TSysBitmap> ColorLookup;
  UString ImageName;
  TImageAnimationParams Animation;

protected:
  // The shadow's blur scale for this kind of object.
  virtual float ShadowScale();
  // The length the shadow distance is a percentage of.
  virtual float ShadowRefSize();
  // Whether the shadow follows the items of a text one by one.
  virtual bool ShadowPerItem() { return false; }
  // Drops Picture into PreviousPicture (unless one is kept already).
  void ReleasePicture();
  // The mip level for the displayed size (0 for sprite sheets).
  void ChooseSizeLevel();

  TRef<TImage> fPicture;
  TRef<TImage> fPreviousPicture;
};

// The object of the kind "Text": a text picture made by the text producer
// at the resolution of its largest displayed size, with macros, three state
// colours (baked into the picture when equal, else tinted per state) and a
// sub-pixel placement matching its screen position.
class TZylText : public TZylImage {
public:
  enum : uint8_t { kStateNormal = 0, kStateHover = 1, kStateClick = 2 };
  // Text pictures are capped per side and in area; the scale halves until
  // the picture fits.
  static constexpr double kMaxTextSide = 30000;
  static constexpr double kMaxTextArea = 10000000;

  TZylText(TZylObject* parent, TZylObjectProps* props);
  void Cleanup() override;

  void CalcGeometry(bool recursive) override;
  // A hit must also fall on a glyph of a rendered text.
  bool MapScreenPoint(float& u, float& v, TFloatPoint point) override;
  void DrawContent(TCustom3DDrawer* drawer) override;
  TRefObject* OwnColorGrade() override { return nullptr; }
  void ReadParams() override;
  void LoadFromProps(bool reread) override;
  void UpdateTime(bool recursive, double time) override;
  void LoadImage() override;
  void GetDrawParams(TImageDrawParams& params, TCustom3DDrawer* drawer) override;
  void TextureSizeChanged() override { MarkTextChanged(); }
  // A caption takes its button's opacity too.
  float DrawOpacity() override;
  void PrepareTextures(TCustom3DDrawer* drawer) override;
  // Remembers whether the items were animating; a text has no children.
  void FinishFrame(bool recursive) override;

  // Colours are 0x..RRGGBB; the text is marked changed only when the change
  // moves the colour into or out of the picture.
  void SetTextColor(TColor color);
  void SetTextColorHover(TColor color);
  void SetTextColorClick(TColor color);
  void SetColorState(uint8_t state);
  void SetFontName(const UString& value);
  void SetFontStyle(TFontStyleSet value);
  void SetTextAlign(TTextAlign value);
  void SetLineSpacing(int32_t value);
  void SetRasterize(bool value);
  // Switching on clears the flag on every other text of the tree.
  void SetIsComment(bool value);
  void MarkTextChanged();
  // The parent is a button and this text its first child.
  bool IsButtonCaption() const;

  void ExpandMacros();
  // The text's size at scale 1.
  TFloatSize MeasureText();
  void FillTextParams();
  void BuildTextPicture();
  void InstallTextPicture(TRef<TImage> picture, const UString& name);
  void UpdateGeometry();
  // The name of the picture for the current parameters.
  UString TextPictureName() const;
  // With per-item animation: whether the items animate at the current time.
  bool IsAnimationRunning();
  TTextTransformer* Transformer() const noexcept { return fTransformer.Get(); }

  const TTextLines& Lines() const noexcept { return fLines; }
  const TTextLines& ExpandedLines() const noexcept { return fExpandedLines; }

  TTextParams TextParams = DefaultTextParams;
  bool TextChanged = true;
  bool IsEmpty = false;
  bool IsComment = false;
  double LastTime = 0;
  TColor TextColor = 0xFFFFFF, TextColorHover = 0xFFFFFF, TextColorClick = 0xFFFFFF;
  TColor DisplayColor = 0xFFFFFF, DisplayColorHover = 0xFFFFFF, DisplayColorClick = 0xFFFFFF;
  UString FontName = u"Arial";
  TFontStyleSet FontStyle = 0;
  TTextAlign TextAlign = ta_Center;
  int32_t LineSpacing = 0;
  uint8_t ColorState = kStateNormal;
  bool Rasterize = false;
  TFloatSize NaturalSize{0, 0};
  TFloatRect TextBounds{0, 0, 0, 0};
  TFloatPoint TextOffset{0, 0};
  TFloatPoint BoundsOrigin{0, 0};
  float FontScale = 1;
  float FontSize = 0;
  TByteString RawText;
  UString RasterizedGUID;
  TFloatPoint ItemOffset{0, 0};  // the item pictures' offset at the last draw
  bool AnimationRunning = false;  // the items animated at the last finished frame

protected:
  float ShadowScale() override;
  float ShadowRefSize() override;
  bool ShadowOnByDefault() const override { return !IsButtonCaption(); }
  bool ShadowPerItem() override { return Props()->HasTextTransform(); }

private:
  // The parser's callback: the value of a macro for the picture number.
  void ResolveMacro(const UString& macro, int32_t picture, UString& value);
  // EXIF and IPTC facts of the image file behind a picture macro.
  UString ImageFileFact(const UString& fileName, const UString& suffix);
  // The three colours have the same red, green and blue.
  bool ColorsEqual() const noexcept;
  void SetStateColor(TColor& target, TColor color);
  // The sub-pixel phase of the object's place on the screen.
  TFloatPoint SubPixelOffset();
  TColor ConvertedColor(TColor color) const;
  // The item animation's progress at the current time: the time since the
  // first key frame over the key frames' span; -1 without a span.
  double AnimationProgress();
  // A transformer over the item pictures of the picture's store, when the
  // object animates its items.
  void MakeTransformer(TTextBitmapStore* store);
  // The key frames' scales times ratio, so that the font keeps its size
  // when the text's natural height changes.
  void RescaleKeyFrames(double ratio);
  // Every item through the transformer's draw parameters, its shadow first.
  void DrawItems(TCustom3DDrawer* drawer, TFloatPoint offset);
  // One item picture at the item's place: axes times scale, the item's pivot
  // plus offset divided by it, moved by displacement.
  void DrawItem(TCustom3DDrawer* drawer, TImage* picture, const TGlyphDrawParams& item,
                const TImageDrawParams& params, float scale, TFloatPoint offset, T3DVector displacement);
  // The item pictures of the installed picture; empty without items.
  const std::vector<TRef<TImage>>& ItemPictures() const;

  TTextLines fLines{u" "};
  TTextLines fExpandedLines;
  TRef<TMTParser> fMacroParser;
  TVectorTextStore fLayout;
  TRef<TTextTransformer> fTransformer;
};

// The scale at which a text of the natural size (at scale 1) is rendered to
// be targetHeight pixels high: halved until the picture is at most
// kMaxTextSide per side and kMaxTextArea in area; 1 when the natural height
// gives no finite scale.
double TextPictureScale(double targetHeight, TFloatSize natural);

// The border keys of an object block ("EnableBorder", "EnableCrop",
// "EnableAspect", "BorderWidth", "BorderColor", "CropRect", "Aspect"), Zoom
// 100 and no pan. colorOut receives the border colour, converted into the
// host's profile when managed and the border is on (alpha kept).
TBorderParams ReadBorderKeys(const TZylObjectProps& props, TZylSlideHost* host, bool managed, TColor& colorOut);
// The sprite-sheet keys, with cells and count made safe to walk.
TImageAnimationParams ReadAnimationKeys(const TZylObjectProps& props);

// --- The object factory ---

// A new object of the kind under the parent (which the constructor appends
// it to), or nil for a kind the hook does not know.
using TSlideObjectFactory = TMethod<TZylObject*(uint8_t kind, TZylObject* parent, TZylObjectProps* props)>;
// The object showing the slide's main picture (or the picture with the
// index), its picture name and size; nil when none.
using TFindMainPictureHook = TMethod<TZylObject*(TZylObject* object, UString& name, TPoint& size)>;
using TFindPictureByIndexHook =
    TMethod<TZylObject*(TZylObject* object, int32_t index, UString& name, TPoint& size)>;

// Set at unit initialisation; later units chain in front.
extern TSlideObjectFactory SlideObjectFactory;
extern TFindMainPictureHook FindMainPictureHook;
extern TFindPictureByIndexHook FindPictureByIndexHook;

// "Size": two comma-separated integers; a missing or malformed one is 0.
TFloatSize ReadBoxSize(const TIniItem* item);

// The base hooks: the kinds whose classes exist here (boxes, images, texts
// and buttons join as they arrive), and the look-ups that recurse into the
// children through the newest hooks.
TZylObject* CreateStandardObject(uint8_t kind, TZylObject* parent, TZylObjectProps* props);
TZylObject* FindMainPicture(TZylObject* object, UString& name, TPoint& size);
TZylObject* FindPictureByIndex(TZylObject* object, int32_t index, UString& name, TPoint& size);

// The kinds of this unit: "Shadow: ", "Text: ", "Mask: ",
// "SlideEffectBuffer:", "EffectResource:" and "TextWithSize:"; the base
// factory and look-up hooks.
void InitializeKxZylObjects4();
void FinalizeKxZylObjects4();

}  // namespace tamrel
