// Compiled in front of every program, once with VERTEX and once with
// FRAGMENT defined (after "#version 450 core"); the program's own lines are
// numbered from 1 in compiler messages.

// Vertex-stage constant registers n are uniform blocks at binding n: the
// viewport size (register 1) and the transform (register 2).
layout(std140, binding = 1) uniform ViewportBlock {
  uvec2 viewportSize;
};
layout(std140, binding = 2) uniform TransformBlock {
  mat4 modelViewProjectionMatrix;
};

#ifdef VERTEX
// The 48-byte GPU vertex record.
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 texpos;
layout(location = 2) in vec4 color;

out VertexOut {
  vec4 texpos;
  vec4 color;
} vout;

// Clip position = transform x position; texpos and colour passed on.
void TransformVertex() {
  gl_Position = modelViewProjectionMatrix * position;
  vout.texpos = texpos;
  vout.color = color;
}

// Pixels around the viewport's centre, x to the right, y upwards; z over
// the viewport height.
void PixelSpaceVertex() {
  vec2 halfSize = vec2(viewportSize) * 0.5;
  gl_Position = vec4(position.x / halfSize.x, position.y / halfSize.y, position.z / float(viewportSize.y), 1.0);
  vout.texpos = texpos;
  vout.color = color;
}
#endif

#ifdef FRAGMENT
in VertexOut {
  vec4 texpos;
  vec4 color;
} vin;

// Colour attachments 0 and 1 of the bound targets.
layout(location = 0) out vec4 outColor0;
layout(location = 1) out vec4 outColor1;
#endif
