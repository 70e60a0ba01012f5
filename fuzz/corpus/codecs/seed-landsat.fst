L71020030_HRF.FST
REQ ID =0123456789012345678  LOC =020/030           ACQUISITION DATE =20000602 
SATELLITE =LANDSAT7   SENSOR =ETM+       SENSOR MODE =NORMAL LOOK ANGLE =  1.25
                        LOCATION =020/031                                      
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
PRODUCT TYPE =MAP ORIENTED       PRODUCT SIZE =FULL SCENE                      
TYPE OF PROCESSING =SYSTEMATIC  RESAMPLING =CC                                 
                         PIXELS PER LINE =    5 LINES PER BAND =    3/    3    
                                        REC SIZE  =       15 PIXEL SIZE = 30.00
OUTPUT BITS PER PIXEL = 8 ACQUIRED BITS PER PIXEL = 8                          
BANDS PRESENT =12                                                              
FILENAME =L71020030_B10.FST            FILENAME =L71020030_B20.FST             
                                                                               
                                                                               
                                                                               
                                                                               
REV         L7A BIASES AND GAINS IN ASCENDING BAND NUMBER ORDER                                
      -1.500000000000000        0.750000000000000                              
      -2.500000000000000        1.750000000000000                              
      -3.500000000000000        2.750000000000000                              
      -4.500000000000000        3.750000000000000                              
      -5.500000000000000        4.750000000000000                              
      -6.500000000000000        5.750000000000000                              
      -7.500000000000000        6.750000000000000                              
      -8.500000000000000        7.750000000000000                              
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                GEOMETRIC DATA MAP PROJECTION =UTM  ELLIPSOID =WGS84              DATUM =WGS84 
USGS PROJECTION PARAMETERS =    0.000000000000000E+00    5.000000000000000E-01 
   1.000000000000000E+00    1.500000000000000E+00    2.000000000000000E+00     
   2.500000000000000E+00    3.000000000000000E+00    3.500000000000000E+00     
   4.000000000000000E+00    4.500000000000000E+00    5.000000000000000E+00     
   5.500000000000000E+00    6.000000000000000E+00    6.500000000000000E+00     
   7.000000000000000E+00 USGS MAP ZONE =    17                                 
UL = 0810000.0000W 394500.0000N    500000.000   4400000.000                    
UR = 0804500.0000W 394500.0000N    500120.000   4400000.000                    
LR = 0804500.0000W 393000.0000N    500120.000   4399940.000                    
LL = 0810000.0000W 393000.0000N    500000.000   4399940.000                    
CENTER = 0805230.0000W 393730.0000N    500060.000   4399970.000     2     1    
OFFSET =   -12 ORIENTATION ANGLE =  3.50                                       
SUN ELEVATION ANGLE =55.5 SUN AZIMUTH ANGLE =123.4                             
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                
%%FILE L71020030_B10.FST
29@GN5<CJQ8?FMT
%%FILE L71020030_B20.FST
dkry€gnu|ƒjqx†