#pragma once
// The resources every cube is drawn with: the fixed GL state, the cube's shader program, its mesh
// (24 vertices, 4 per face so each face carries a whole texture, 36 indices) and textures loaded from
// image files. Textures are uploaded bottom row first, so v = 1 is the picture's top edge. cube_scene
// and load_cube_textures put them together as the game starts.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "VORR/src/program.hpp"
#include "VORR/src/shader.hpp"
#include "VORR/src/texture.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "streaming/cube_mesh.hpp"
#include "process/data_folder.hpp"
#include "rendering/shaded_frame.hpp"
#include "rendering/texture_image.hpp"
#include "rendering/texture_pass.hpp"
#include "rendering/texture_table.hpp"

inline void initOGLsettings() {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Compiles and links the cube shader; for the cut-out and the blended pass (texture_pass.hpp), one that
// discards what the pass does not draw. The shaders are deleted on return; GL keeps them while they stay attached to the linked
// program.
inline void initShader(vorr::Program& program, frame_pass pass = frame_pass::land) {
    const std::string vertexShaderCode = "#version 330\n"
                                         "\n"
                                         "layout(location = 0) in vec4 position;\n"
                                         "layout(location = 1) in vec2 texture_coord;\n"
                                         "\n"
                                         "out vec2 texture_coord_from_vshader;\n"
                                         "\n"
                                         "uniform mat4 mvpMat;\n"
                                         "\n"
                                         "void main()\n"
                                         "{\n"
                                         "    gl_Position = mvpMat * position;\n"
                                         "    texture_coord_from_vshader = texture_coord;\n"
                                         "}\n";
    const std::string fragmentShaderCode =
        "#version 330\n"
        "\n"
        "in vec2 texture_coord_from_vshader;\n"
        "\n"
        "out vec4 outputColor;\n"
        "\n"
        "uniform sampler2D texture_sampler;\n" +
        std::string(pass == frame_pass::cut_out ? cut_out_uniform : "") +
        "\n"
        "void main()\n"
        "{\n"
        "   outputColor = texture(texture_sampler, texture_coord_from_vshader);\n" +
        std::string(pass == frame_pass::cut_out ? cut_out_discard : pass == frame_pass::blended ? blended_discard : "") +
        "}\n";

    vorr::VertexShader vertexShader(vertexShaderCode);
    vorr::FragmentShader fragmentShader(fragmentShaderCode);
    program.attach(vertexShader, fragmentShader);
    program.link();
}

// Uploads the cube mesh and records its layout in the vertex array that is bound now: attribute 0 is
// the position (3 floats), attribute 1 the texture coordinate (2 floats), each from its own buffer.
// Every triangle winds counter-clockwise seen from outside.
inline void initBufferData(vorr::indexVertexBuffer& indexBuffer, vorr::dataVertexBuffer& vertexBuffer,
                           vorr::dataVertexBuffer& textureCoordBuffer) {
    const std::vector<unsigned int> indexdata(cube_mesh::indices.begin(), cube_mesh::indices.end());
    const std::vector<float> vertexPositions(cube_mesh::positions.begin(), cube_mesh::positions.end());
    const std::vector<float> textureCoord(cube_mesh::texture_coords.begin(), cube_mesh::texture_coords.end());

    indexBuffer.bufferData(indexdata);
    // Each attribute pointer reads from the buffer bound on GL_ARRAY_BUFFER when it is set.
    vertexBuffer.bufferData(vertexPositions);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    textureCoordBuffer.bufferData(textureCoord);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
}

// The most anisotropic filtering the shaded frame asks for: enough to keep ground seen at a grazing
// angle sharp, without the cost of the driver's most.
inline constexpr float most_anisotropy = 8.0f;

// How far the shaded frame's textures are filtered anisotropically: as far as the driver offers (the
// EXT and ARB extensions and GL 4.6 name the same parameter), up to most_anisotropy; 1 (not at all)
// without it, and on a software rasteriser, which offers it at a cost no frame can pay (Mesa's
// llvmpipe draws the shaded frame eight to ten times slower with it, even at 2).
inline float anisotropy_to_use() {
    if (!epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") &&
        !epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") && epoxy_gl_version() < 46)
        return 1.0f;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = renderer != nullptr ? renderer : "";
    for (const char* software : {"llvmpipe", "softpipe", "SWR"})
        if (name.find(software) != std::string::npos)
            return 1.0f;
    GLfloat most = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
    return std::min(most, most_anisotropy);
}

// Loads a PNG file into a new texture with linear filtering, keeping red, green and blue. Pictures
// with one to three channels are widened to four, so the upload always reads exactly the pixels
// decoded. For the shaded frame the texture also gets mipmaps, and anisotropic filtering where it is
// worth it (anisotropy_to_use), so far ground does not shimmer; the plain frame samples level 0 as it
// always has. Minified, the shaded frame takes the nearest texel of the two levels nearest in size and
// blends between them: blending the levels keeps the switch from one to the next from showing as a line
// across the ground, and the nearest texel within each (two reads a pixel, where trilinear filtering
// takes eight and the plain frame's four) is what lets the shaded frame keep up with the plain one on a
// software rasteriser. The texture is left bound on the active unit. Throws texture_load_error.
inline vorr::Texture2d loadTexture(const std::string& file, frame_look look = frame_look::plain);

// The same from a decoded picture; with keep_alpha, its alpha too, which the cut-out and blended passes
// read (a texture drawn as opaque is kept as red, green and blue: whatever alpha its file has, it is
// drawn opaque).
inline vorr::Texture2d make_texture(const rgba_image& image, frame_look look = frame_look::plain,
                                    bool keep_alpha = false) {
    vorr::Texture2d texture;
    texture.setFiltering(vorr::textureOptions::FilterDirection::Minification,
                         look == frame_look::shaded ? vorr::textureOptions::FilterMode::NearestMipmapLinear
                                                    : vorr::textureOptions::FilterMode::Linear);
    texture.setFiltering(vorr::textureOptions::FilterDirection::Magnification,
                         vorr::textureOptions::FilterMode::Linear);
    texture.imageData(static_cast<unsigned int>(image.width()), static_cast<unsigned int>(image.height()),
                      vorr::textureOptions::Format::RGBA,
                      keep_alpha ? vorr::textureOptions::InternalFormat::RGBA
                                 : vorr::textureOptions::InternalFormat::RGB,
                      vorr::textureOptions::DataType::UnsignedByte, image.pixels().data());
    if (look == frame_look::shaded) {
        texture.generateMipmaps();
        if (const float anisotropy = anisotropy_to_use(); anisotropy > 1.0f)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
    }
    return texture;
}

inline vorr::Texture2d loadTexture(const std::string& file, frame_look look) {
    return make_texture(load_texture_image(file), look);
}

// The textures the kinds of cube name, each file once, by texture number, read from the first place that
// holds resource/texture/ (data_folder.hpp): the working directory, then where the game is installed.
// The shaded frame wants them mipmapped (see loadTexture).
inline texture_table load_cube_textures(frame_look look = frame_look::plain) {
    const data_folder data = locate_data_folder();
    texture_table textures;
    try {
        for (const std::string_view name : voxel_grid::texture_names) {
            const rgba_image image = load_texture_image(data.texture(std::string(name) + ".png"));
            const texture_pass pass = pass_of(image.pixels());
            textures.by_number.push_back(make_texture(image, look, pass != texture_pass::opaque));
            textures.passes.push_back(pass);
        }
    } catch (const texture_load_error& error) {
        if (data.looked_in.empty())
            throw;
        throw std::runtime_error(std::string(error.what()) + " " + data.looked_in);
    }
    return textures;
}

// The GL objects the cubes are drawn with, set up in the game's start-up order: the fixed GL state, the
// linked program, and the cube mesh recorded in the vertex array, which is left bound.
struct cube_scene {
    vorr::VertexArray cubeVao;
    vorr::Program cubeShader;
    vorr::indexVertexBuffer indexBuffer{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    vorr::dataVertexBuffer vertexBuffer{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    vorr::dataVertexBuffer textureCoordBuffer{vorr::VertexBufferOptions::Usage::STATIC_DRAW};

    cube_scene() {
        initOGLsettings();
        initShader(cubeShader);
        // The mesh is uploaded while the vertex array is bound, so it records the buffers and the layout.
        cubeVao.bind();
        initBufferData(indexBuffer, vertexBuffer, textureCoordBuffer);
    }
};
