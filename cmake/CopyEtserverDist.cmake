# cmake -DFROM=<dist> -DTO=<build tree's etserver_dist> -P CopyEtserverDist.cmake
# Copies the programs that are there; a tree without a built Eternal
# Terminal still builds, and then finds etserver elsewhere.
foreach(program etserver etterminal et)
  if(EXISTS "${FROM}/${program}")
    file(COPY "${FROM}/${program}" DESTINATION "${TO}")
  elseif(EXISTS "${TO}/${program}")
    file(REMOVE "${TO}/${program}")
  endif()
endforeach()
